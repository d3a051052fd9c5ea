/*
 * Asks Windows for the free space open to the calling user.
 */
#include <windows.h>

#include "platform/disk_space.h"
#include "platform/os_error.h"

namespace talvek::platform {

result<std::uint64_t> availableBytes(const std::filesystem::path& path) {
  ULARGE_INTEGER availableToCaller;
  // The two null arguments are the volume's totals, which would not reflect the user's quota.
  if (!GetDiskFreeSpaceExW(path.c_str(), &availableToCaller, nullptr, nullptr)) {
    return fail(lastOSError());
  }
  return availableToCaller.QuadPart;
}

}  // namespace talvek::platform
