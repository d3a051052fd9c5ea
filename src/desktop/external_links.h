#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// Starts the system's URL handler for the URL and returns without waiting for it; an
// error only when the handler could not be started. Windows: rundll32.exe from the
// system folder with "<system folder>\url.dll,FileProtocolHandler" and the URL, hidden
// and without a console window; Linux: xdg-open in a session of its own.
status startURLHandler(const std::string& url);

using externalOpener = std::function<status(const std::string& url)>;

// The process-wide slot through which links are opened; it holds startURLHandler until
// something else is put in.
externalOpener& openExternal();

// The WhatsApp support link of the online client (`supportURL`).
using supportLink = std::function<std::string()>;

// The answer to "desktop-support" (the support link; without an online client the
// answer says support is not available) or "desktop-website" (this build's website
// address): {"opened": true} once the handler was started, else `ok` false with
// "Could not open WhatsApp support." or "Could not open TALVEK website.". Any thread.
jsonValue desktopExternalLink(std::string_view action, const supportLink& supportURL);

}  // namespace talvek
