#include "window/browser_environment.h"

namespace talvek {

std::filesystem::path selectedBrowserFolder(const std::filesystem::path& installRoot) {
  return installRoot / "_internal" / "browser" / "system-webkitgtk";
}

}  // namespace talvek
