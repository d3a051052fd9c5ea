#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json_record.h"

namespace talvek {

// Registered right after posSend is bound: a version-4 crypto.randomUUID where the
// browser lacks one, and window.TALVEK_DESKTOP.
extern const std::string_view desktopInitScript;

// Registered with desktopInitScript: window.__talvekFinish, which the page can neither
// replace nor remove, takes an array of [id, answer] pairs and calls the page's
// window.__posFinish with each in turn; an answer that throws there does not reach the
// page as an error, nor keep the answers after it from being delivered.
extern const std::string_view answerInitScript;

// Registered once the interface document has been read: reports "desktop-ui-ready" two
// animation frames after the document has loaded, and every uncaught script error as
// "desktop-ui-error".
extern const std::string_view interfaceStatusInitScript;

// Lets the page take its receipt screen back after an abandoned close or install.
extern const std::string_view unlockScript;

// One answer for finishScript: "[ID,ANSWER]" with both encoded as script-safe JSON; the
// answer's members come out in alphabetical order.
std::string finishEntry(std::string_view id, const jsonValue& answer);

// "window.__talvekFinish([ENTRY,...])": delivers the answers in order (answerInitScript).
// A call of one function with one JSON argument, which JavaScriptCore runs without
// compiling a script.
std::string finishScript(const std::vector<std::string>& entries);

// Asks the page to prepare its receipts with the choice and to report back with
// "desktop-close-result" and the token.
std::string closeScript(std::string_view choice, std::string_view token);

}  // namespace talvek
