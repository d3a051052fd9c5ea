#pragma once

#include <optional>

#include "platform/system_version.h"

namespace talvek::platform {

// What the desktop start-up checks about the computer before it opens anything.
struct startupCapabilities {
  // Windows only: the version RtlGetVersion reports.
  std::optional<systemVersion> windowsVersion;
  // The processor has SSE3 (Windows: IsProcessorFeaturePresent, feature 13; Linux: CPUID).
  bool sse3 = false;
  // Windows: kernel32.dll exports AddDllDirectory (KB2533623 on Windows 7). Linux loads
  // libraries by full path without it: always true.
  bool libraryDirectories = false;
};

startupCapabilities runningStartupCapabilities();

}  // namespace talvek::platform
