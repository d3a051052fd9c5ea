#pragma once

#include <filesystem>

#include "base/error.h"

namespace talvek::platform {

// The folder of the browser runtime this system uses, inside _internal/browser of the
// install root. Windows picks one of the two fixed-version runtimes by the system's
// major version; Linux shows pages with the system's WebKitGTK, which is not in the
// package, so no packaged runtime folder is ever selected there.
std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot);

// The packaged runtime folder for a Windows major version.
const char* browserRuntimeForWindows(unsigned majorVersion);

// Whether the selected runtime folder holds the browser. Linux has no packaged runtime
// to look for.
status browserRuntimePresent(const std::filesystem::path& runtimeFolder);

}  // namespace talvek::platform
