#include "platform/system_version.h"
#include "window/browser_environment.h"

namespace talvek {

std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot) {
  return installRoot / "_internal" / "browser" /
         browserRuntimeForWindows(platform::runningSystemVersion().major);
}

}  // namespace talvek
