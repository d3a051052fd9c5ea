#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"

namespace talvek {

// Registered right after posSend is bound: a version-4 crypto.randomUUID where the
// browser lacks one, and window.TALVEK_DESKTOP.
extern const std::string_view desktopInitScript;

// Registered once the interface document has been read: reports "desktop-ui-ready" two
// animation frames after the document has loaded, and every uncaught script error as
// "desktop-ui-error".
extern const std::string_view interfaceStatusInitScript;

// Lets the page take its receipt screen back after an abandoned close or install.
extern const std::string_view unlockScript;

// "window.__posFinish(ID,ANSWER)" with both encoded as script-safe JSON; the answer's
// members come out in alphabetical order.
std::string finishScript(std::string_view id, const jsonValue& answer);

// Asks the page to prepare its receipts with the choice and to report back with
// "desktop-close-result" and the token.
std::string closeScript(std::string_view choice, std::string_view token);

}  // namespace talvek
