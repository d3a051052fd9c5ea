/*
 * Opens a path entry as a descriptor that only names it, looked up inside the parent folder when
 * one is given.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/path_hold.h"

namespace talvek::platform {

result<file> holdPathEntry(const std::filesystem::path& path, const file* parent) {
  int folder = AT_FDCWD;
  std::filesystem::path name = path;
  // A bare root such as "/" has no name to look up in a parent, so it is opened as it stands.
  if (parent != nullptr && path.has_relative_path()) {
    folder = static_cast<int>(parent->nativeHandle());
    name = path.filename();
  }
  int fd;
  do {
    fd = ::openat(folder, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(lastOSError());
  return file(ownedHandle(fd));
}

}  // namespace talvek::platform
