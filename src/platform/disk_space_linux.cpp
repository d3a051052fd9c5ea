/*
 * Computes the space from the file system's block counts.
 */
#include <sys/statvfs.h>

#include "platform/disk_space.h"
#include "platform/os_error.h"

namespace talvek::platform {

result<std::uint64_t> availableBytes(const std::filesystem::path& path) {
  struct statvfs volume;
  if (::statvfs(path.c_str(), &volume) != 0) return fail(lastOSError());
  // f_bavail leaves out blocks reserved for root and counts in units of f_frsize. The cast keeps
  // the product in 64 bits: 2000000 blocks of 4096 bytes are 8192000000 bytes, too many for 32.
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

}  // namespace talvek::platform
