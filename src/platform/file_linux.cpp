#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <shared_mutex>

#include "platform/file.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

fileIdentity identityOf(const struct stat& st) {
  fileIdentity identity;
  if (S_ISREG(st.st_mode)) {
    identity.kind = fileKind::regular;
  } else if (S_ISLNK(st.st_mode)) {
    identity.kind = fileKind::link;
  } else if (S_ISDIR(st.st_mode)) {
    identity.kind = fileKind::folder;
  }
  identity.linkCount = st.st_nlink;
  identity.size = static_cast<std::uint64_t>(st.st_size);
  identity.volume = st.st_dev;
  identity.index = st.st_ino;
  return identity;
}

result<ownedHandle> openDescriptor(const std::filesystem::path& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fail(lastOSError());
  return ownedHandle(fd);
}

// A root process (the elevated update helper) gives what it creates to the owner of the
// folder it is created in, so that the user who owns the update cache and the install
// root can read and replace it later. Other processes own what they create anyway. Once
// shareRootFoldersWithReaders turned it on, what it creates in a folder that stays root's
// (an install root every user runs from but cannot change) is readable (a folder also
// searchable) by whoever may read that folder, as the installed files are.
std::atomic<bool> sharedRootFolders = false;

// A folder root creates gets its readers' permissions after mkdir, so what another
// thread creates in it meanwhile would copy the folder's mode from before and stay
// private for good (the update stage's threads create nested folders and their files at
// once). A root process creates each folder holding this exclusively and reads a folder's
// mode for what it creates in it holding it shared.
std::shared_mutex rootFolderModes;

status giveToFolderOwner(int fd, const std::filesystem::path& path) {
  if (::geteuid() != 0) return {};
  auto folder = path.parent_path();
  struct stat owner, created;
  if (::stat(folder.empty() ? "." : folder.c_str(), &owner) != 0) return fail(lastOSError());
  if (::fstat(fd, &created) != 0) return fail(lastOSError());
  if (owner.st_uid == 0 && sharedRootFolders) {
    mode_t shared = owner.st_mode & (S_IRGRP | S_IROTH);
    if (S_ISDIR(created.st_mode)) shared |= owner.st_mode & (S_IXGRP | S_IXOTH);
    if ((created.st_mode & shared) != shared &&
        ::fchmod(fd, (created.st_mode & 07777) | shared) != 0)
      return fail(lastOSError());
  }
  if (created.st_uid == owner.st_uid && created.st_gid == owner.st_gid) return {};
  if (::fchown(fd, owner.st_uid, owner.st_gid) != 0) return fail(lastOSError());
  return {};
}

// Opens with O_CREAT, giving a file this process made to the folder's owner.
result<ownedHandle> openCreating(const std::filesystem::path& path, int flags) {
  auto handle = openDescriptor(path, flags | O_CREAT, 0600);
  if (!handle) return handle;
  std::shared_lock modes(rootFolderModes, std::defer_lock);
  if (::geteuid() == 0) modes.lock();
  if (auto given = giveToFolderOwner(descriptor(*handle), path); !given) {
    if (flags & O_EXCL) (void)::unlink(path.c_str());
    return fail(given.error());
  }
  return handle;
}

}  // namespace

result<std::size_t> file::readAt(std::uint64_t offset, std::span<char> into) {
  for (;;) {
    ssize_t n = ::pread(descriptor(handle_), into.data(), into.size(), static_cast<off_t>(offset));
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(lastOSError());
  }
}

result<std::size_t> file::readStream(std::span<char> into) {
  for (;;) {
    ssize_t n = ::read(descriptor(handle_), into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(lastOSError());
  }
}

result<std::size_t> file::writeSome(std::string_view bytes) {
  for (;;) {
    ssize_t n = positioned_ ? ::pwrite(descriptor(handle_), bytes.data(), bytes.size(),
                                       static_cast<off_t>(position_))
                            : ::write(descriptor(handle_), bytes.data(), bytes.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno != EINTR) return fail(lastOSError());
  }
}

status file::flush() {
  if (::fsync(descriptor(handle_)) != 0) return fail(lastOSError());
  return {};
}

void file::startWriteback(std::uint64_t offset, std::uint64_t length) {
  (void)::sync_file_range(descriptor(handle_), static_cast<off_t>(offset),
                          static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
}

status file::resize(std::uint64_t size) {
  int done;
  do {
    done = ::ftruncate(descriptor(handle_), static_cast<off_t>(size));
  } while (done != 0 && errno == EINTR);
  if (done != 0) return fail(lastOSError());
  return {};
}

result<fileIdentity> file::identity() const {
  struct stat st;
  if (::fstat(descriptor(handle_), &st) != 0) return fail(lastOSError());
  return identityOf(st);
}

result<openedFile> openForReadingNoFollow(const std::filesystem::path& path, readOptions options) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO or device.
  auto handle = openDescriptor(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (!handle) {
    struct stat st;
    if (handle.error().code == ELOOP && ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      return openedFile{file(), identityOf(st)};
    }
    return fail(handle.error());
  }
  int fd = descriptor(*handle);
  if (options.sharedLock) {
    int locked;
    do {
      locked = ::flock(fd, LOCK_SH | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) return fail(lastOSError());
  }
  file opened(std::move(*handle));
  auto identity = opened.identity();
  if (!identity) return fail(identity.error());
  // O_NONBLOCK changes nothing for a regular file or a folder, and the package check
  // opens thousands of them: only other kinds (a FIFO, a device) read blocking again.
  if (identity->kind == fileKind::other) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return fail(lastOSError());
  }
  return openedFile{std::move(opened), *identity};
}

result<file> openForReading(const std::filesystem::path& path) {
  auto handle = openDescriptor(path, O_RDONLY);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> createNewFile(const std::filesystem::path& path) {
  auto handle = openCreating(path, O_WRONLY | O_EXCL);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> openReadWriteNoFollow(const std::filesystem::path& path) {
  auto handle = openCreating(path, O_RDWR | O_NOFOLLOW);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> openForAppend(const std::filesystem::path& path) {
  auto handle = openCreating(path, O_WRONLY | O_APPEND);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle), false);
}

result<fileIdentity> pathIdentity(const std::filesystem::path& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return fail(lastOSError());
  return identityOf(st);
}

status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return fail(lastOSError());
  // The new name is durable once its folder is flushed. The rename has happened either
  // way, so a failure here is not reported.
  auto folder = to.parent_path();
  if (auto handle = openDescriptor(folder.empty() ? "." : folder, O_RDONLY | O_DIRECTORY)) {
    (void)::fsync(descriptor(*handle));
  }
  return {};
}

status removeFile(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) != 0) return fail(lastOSError());
  return {};
}

void shareRootFoldersWithReaders(bool shared) { sharedRootFolders = shared; }

status createFolder(const std::filesystem::path& path) {
  std::unique_lock modes(rootFolderModes, std::defer_lock);
  if (::geteuid() == 0) modes.lock();
  if (::mkdir(path.c_str(), 0700) != 0) return fail(lastOSError());
  if (!modes.owns_lock()) return {};
  auto made = openDescriptor(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  status given = made ? giveToFolderOwner(descriptor(*made), path) : fail(made.error());
  if (!given) (void)::rmdir(path.c_str());
  return given;
}

}  // namespace talvek::platform
