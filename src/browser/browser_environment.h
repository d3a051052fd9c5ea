#pragma once

#include <filesystem>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek {

// Prepares the process environment for the browser: removes the variables through
// which a user's or a machine's settings could change the browser's arguments, code,
// profile or debugging, and on Windows points the WebView2 loader at `runtimeFolder`
// (platform::selectedBrowserFolder).
status setCommercialBrowserEnvironment(const std::filesystem::path& runtimeFolder);

// The variables removed, in order (Linux: also every variable beginning with "JSC_").
const std::vector<std::string_view>& removedBrowserVariables();

}  // namespace talvek
