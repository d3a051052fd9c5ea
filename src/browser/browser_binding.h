#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_clean.h"
#include "browser/browser_host.h"

namespace talvek {

// The script that defines window[name] for a bound function. `transport` is a script
// expression for a function that takes the message text and returns a promise of the
// host's answer. The function exists only in the top frame, and every message carries
// `token`, which the host checks.
std::string bindingScript(std::string_view name, std::string_view token,
                          std::string_view transport);

// One call of a bound function as the page sent it.
struct bindingCall {
  std::string name;
  std::uint64_t call = 0;  // the page's number for the call, echoed in the answer
  nlohmann::json arguments = nlohmann::json::array();
};

// Reads a message of the binding script; refuses text that is too long, not JSON of
// the expected shape, or without the right token. Arguments nested deeper than
// jsonDepthLimit come back as null, which a bound function refuses as unsuitable.
result<bindingCall> readBindingCall(std::string_view text, std::string_view token);

// A posSend call: `id` and `path` are text, `body` any JSON value.
struct posSendCall {
  std::string id;
  std::string path;
  nlohmann::json body;
};

// The arguments of a posSend call, exactly three with `id` and `path` text; anything
// else is refused and never reaches the router.
result<posSendCall> posSendArguments(nlohmann::json arguments);

// Binds posSend: each accepted call goes to `router` on the window thread and the
// page's promise is fulfilled with null as soon as the router returns.
status bindPosSend(browserHost& host, std::function<void(posSendCall)> router);

// Whether `requested` is the document `allowed` (fragments ignored, percent escapes
// compared decoded). Frames may also hold about:blank and about:srcdoc, which belong to
// the document that made them.
bool isAllowedDocument(std::string_view allowed, std::string_view requested, bool ignoreCase);
bool isAllowedFrameDocument(std::string_view allowed, std::string_view requested, bool ignoreCase);

// The file URL of a local file: "file://" and "/" before a path that does not begin
// with one, every "\" of a Windows path turned to "/" (in a POSIX path it is a
// character of a name), and the path percent-encoded (a space is %20).
std::string fileURL(std::string_view path, pathStyle style = nativePathStyle);

}  // namespace talvek
