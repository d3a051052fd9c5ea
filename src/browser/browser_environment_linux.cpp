#include <unistd.h>

#include <string>

#include "browser/browser_environment.h"
#include "platform/environment.h"

namespace talvek {

// WebKitGTK and GTK read these to run other web-process code, open a remote inspector,
// change the sandbox or load modules into the process.
const std::vector<std::string_view>& removedBrowserVariables() {
  static const std::vector<std::string_view> names = {
      "WEBKIT_EXEC_PATH",
      "WEBKIT_INJECTED_BUNDLE_PATH",
      "WEBKIT_INSPECTOR_SERVER",
      "WEBKIT_INSPECTOR_HTTP_SERVER",
      "WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS",
      "WEBKIT_FORCE_SANDBOX",
      "GTK_DEBUG",
      "GTK_MODULES",
      "GTK3_MODULES",
      "GTK_PATH",
  };
  return names;
}

status setCommercialBrowserEnvironment(const std::filesystem::path&) {
  std::vector<std::string> names(removedBrowserVariables().begin(),
                                 removedBrowserVariables().end());
  // JavaScriptCore takes any of its options (JIT, debugging, dumps) from JSC_ variables.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    std::string_view variable(*entry);
    if (variable.starts_with("JSC_")) names.emplace_back(variable.substr(0, variable.find('=')));
  }
  for (const std::string& name : names) {
    if (auto removed = platform::setEnvironmentVariable(name, std::nullopt); !removed) {
      return removed;
    }
  }
  return {};
}

}  // namespace talvek
