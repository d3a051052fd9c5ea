/*
 * Builds the runtime folder from the running system's major version and looks for the browser's
 * program in it.
 */
#include "platform/browser_runtime.h"
#include "platform/system_version.h"

namespace talvek::platform {

std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot) {
  return installRoot / "_internal" / "browser" /
         browserRuntimeForWindows(runningSystemVersion().major);
}

status browserRuntimePresent(const std::filesystem::path& runtimeFolder) {
  std::error_code failed;
  // With the error code passed, exists does not throw; a failed lookup gives false and the same
  // message.
  if (!std::filesystem::exists(runtimeFolder / "msedgewebview2.exe", failed)) {
    return fail(
        "The included Windows browser runtime is missing. Extract the complete application "
        "package.");
  }
  return {};
}

}  // namespace talvek::platform
