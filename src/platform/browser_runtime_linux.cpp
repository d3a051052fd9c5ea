/*
 * Returns a fixed folder name under the install root and reports the runtime as present without
 * looking at the disk.
 */
#include "platform/browser_runtime.h"

namespace talvek::platform {

std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot) {
  return installRoot / "_internal" / "browser" / "system-webkitgtk";
}

status browserRuntimePresent(const std::filesystem::path&) { return {}; }

}  // namespace talvek::platform
