/*
 * Clears the WebView2 variables that could alter the browser's start, then names the runtime
 * folder its loader is to use.
 */
#include "browser/browser_environment.h"
#include "platform/environment.h"
#include "platform/path_text.h"

namespace talvek {

const std::vector<std::string_view>& removedBrowserVariables() {
  static const std::vector<std::string_view> names = {
      "WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "WEBVIEW2_USER_DATA_FOLDER",
      "WEBVIEW2_PIPE_FOR_SCRIPT_DEBUGGER",     "WEBVIEW2_WAIT_FOR_SCRIPT_DEBUGGER",
      "WEBVIEW2_RELEASE_CHANNEL_PREFERENCE",   "WEBVIEW2_RELEASE_CHANNELS",
      "WEBVIEW2_CHANNEL_SEARCH_KIND"};
  return names;
}

// Stops at the first variable that cannot be removed, so the runtime folder is set only after the
// whole list has been cleared.
status setCommercialBrowserEnvironment(const std::filesystem::path& runtimeFolder) {
  for (std::string_view name : removedBrowserVariables()) {
    if (auto removed = platform::setEnvironmentVariable(name, std::nullopt); !removed) {
      return removed;
    }
  }
  return platform::setEnvironmentVariable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                                          platform::utf8FromPath(runtimeFolder));
}

}  // namespace talvek
