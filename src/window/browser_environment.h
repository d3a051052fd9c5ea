#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek {

// The folder of the browser runtime this system uses, inside _internal/browser of the
// install root. Windows picks one of the two fixed-version runtimes by the system's
// major version; Linux shows pages with the system's WebKitGTK, which is not in the
// package, so no packaged runtime folder is ever selected there.
std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot);

// The packaged runtime folder for a Windows major version.
const char* browserRuntimeForWindows(unsigned majorVersion);

// Prepares the process environment for the browser: removes the variables through
// which a user's or a machine's settings could change the browser's arguments, code,
// profile or debugging, and on Windows points the WebView2 loader at `runtimeFolder`.
status setCommercialBrowserEnvironment(const std::filesystem::path& runtimeFolder);

// The variables removed, in order (Linux: also every variable beginning with "JSC_").
const std::vector<std::string_view>& removedBrowserVariables();

}  // namespace talvek
