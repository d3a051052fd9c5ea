#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "platform/os_error.h"
#include "platform/update_replace_file.h"

namespace talvek::platform {
namespace {

// Makes the names in the folder durable; a failure is not reported, the change itself
// has happened.
void flushFolder(const std::filesystem::path& path) {
  auto folder = path.parent_path();
  int handle = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  (void)::fsync(handle);
  ::close(handle);
}

// The file systems without hard links answer these.
bool linksUnsupported(int code) { return code == EPERM || code == EXDEV || code == ENOTSUP; }

// A copy of the replaced file at backup, written in full and flushed before it takes the
// backup name.
status copyToBackup(const std::filesystem::path& replaced, const std::filesystem::path& backup) {
  auto part = std::filesystem::path(backup) += ".part";
  std::error_code failed;
  std::filesystem::copy_file(replaced, part, std::filesystem::copy_options::overwrite_existing,
                             failed);
  if (failed) return fail(osError(failed.value()));
  int handle = ::open(part.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0 || ::fsync(handle) != 0) {
    auto e = lastOSError();
    if (handle >= 0) ::close(handle);
    ::unlink(part.c_str());
    return fail(e);
  }
  ::close(handle);
  if (::rename(part.c_str(), backup.c_str()) != 0) {
    auto e = lastOSError();
    ::unlink(part.c_str());
    return fail(e);
  }
  return {};
}

status keepBackup(const std::filesystem::path& replaced, const std::filesystem::path& backup) {
  if (::unlink(backup.c_str()) != 0 && errno != ENOENT) return fail(lastOSError());
  if (::link(replaced.c_str(), backup.c_str()) == 0) return {};
  if (!linksUnsupported(errno)) return fail(lastOSError());
  return copyToBackup(replaced, backup);
}

}  // namespace

status updateReplaceFile(const std::filesystem::path& replaced,
                         const std::filesystem::path& replacement,
                         const std::filesystem::path& backup) {
  struct stat before;
  struct stat after;
  if (::lstat(replaced.c_str(), &before) != 0 || ::lstat(replacement.c_str(), &after) != 0) {
    return fail(lastOSError());
  }
  if (!backup.empty()) {
    if (auto kept = keepBackup(replaced, backup); !kept) return kept;
  }
  // Two links of one file (a replacement cut short after its backup link, then undone):
  // rename leaves both names, so the replacement's is removed to finish the same way.
  bool sameFile = before.st_dev == after.st_dev && before.st_ino == after.st_ino;
  if (::rename(replacement.c_str(), replaced.c_str()) != 0) return fail(lastOSError());
  if (sameFile && ::unlink(replacement.c_str()) != 0 && errno != ENOENT) return fail(lastOSError());
  flushFolder(replaced);
  if (!backup.empty()) flushFolder(backup);
  flushFolder(replacement);
  return {};
}

}  // namespace talvek::platform
