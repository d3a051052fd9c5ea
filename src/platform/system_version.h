#pragma once

#include <cstdint>

namespace talvek::platform {

// The running system's version as the kernel reports it: on Windows RtlGetVersion,
// which compatibility shims do not alter; on Linux the kernel release.
struct systemVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t build = 0;
};

systemVersion runningSystemVersion();

}  // namespace talvek::platform
