/*
 * Implements the file object and the path functions over the Win32 file calls. Each open function
 * passes its own access, sharing and disposition to one CreateFileW wrapper, which gives back an
 * owned handle or the system's error, and the file object then works through that handle. One read
 * or write may move fewer bytes than asked, so callers must go by the returned count. Identity is
 * read from an open handle and not from a path, so it describes the very object that was opened.
 */
#include <windows.h>

#include <algorithm>

#include "platform/file.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

HANDLE native(const ownedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

// At most this much per ReadFile or WriteFile call (their counts are 32-bit).
constexpr std::size_t chunkLimit = 1 << 30;

// Limits the size before narrowing it: a plain cast of exactly 4 GiB to 32 bits would give 0,
// while this gives 1 GiB.
DWORD chunk(std::size_t size) { return static_cast<DWORD>(std::min(size, chunkLimit)); }

// Splits the offset into two 32-bit halves: 0x180000000 gives Offset 0x80000000 and OffsetHigh 1.
// The open functions here do not ask for FILE_FLAG_OVERLAPPED, so on their handles the structure
// only carries the position and the call still waits until it is done.
OVERLAPPED at(std::uint64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(offset);
  overlapped.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return overlapped;
}

result<ownedHandle> openHandle(const std::filesystem::path& path, DWORD access, DWORD share,
                               DWORD disposition, DWORD flags) {
  HANDLE handle = CreateFileW(path.c_str(), access, share, nullptr, disposition, flags, nullptr);
  // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null, and that is also the
  // value ownedHandle takes for none.
  if (handle == INVALID_HANDLE_VALUE) return fail(lastOSError());
  return ownedHandle(reinterpret_cast<std::intptr_t>(handle));
}

result<fileIdentity> identityOf(HANDLE handle) {
  fileIdentity identity;
  if (GetFileType(handle) != FILE_TYPE_DISK) return identity;  // a device or pipe: other
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return fail(lastOSError());
  // Tested before the folder attribute, because a link to a folder carries both and would
  // otherwise be reported as a folder.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    identity.kind = fileKind::link;
  } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    identity.kind = fileKind::folder;
  } else {
    identity.kind = fileKind::regular;
  }
  identity.linkCount = info.nNumberOfLinks;
  // The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  // High 1 and low 5 give 4294967301.
  identity.size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  identity.volume = info.dwVolumeSerialNumber;
  identity.index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  return identity;
}

// A reparse point is opened as itself, and folders open too (backup semantics), so
// both can be reported instead of failing.
constexpr DWORD examineFlags = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;

}  // namespace

result<std::size_t> file::readAt(std::uint64_t offset, std::span<char> into) {
  OVERLAPPED overlapped = at(offset);
  DWORD n = 0;
  if (!ReadFile(native(handle_), into.data(), chunk(into.size()), &n, &overlapped)) {
    DWORD code = GetLastError();
    // With an explicit offset, a read that starts at or past the end fails with this code instead
    // of succeeding with no bytes. Both come out as 0 here.
    if (code == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(osError(code));
  }
  return std::size_t{n};
}

// Reads from the handle's own position, which the system moves on, so it also works for pipes,
// where an offset has no meaning.
result<std::size_t> file::readStream(std::span<char> into) {
  DWORD n = 0;
  if (!ReadFile(native(handle_), into.data(), chunk(into.size()), &n, nullptr)) {
    DWORD code = GetLastError();
    // The writing end of a pipe was closed: the data has ended.
    if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(osError(code));
  }
  return std::size_t{n};
}

// Makes one write call and does not move position_ itself. The count returned may be less than the
// size of bytes, at the latest when that is over 1 GiB.
result<std::size_t> file::writeSome(std::string_view bytes) {
  // Without FILE_WRITE_DATA access (files opened for appending) every write lands at the
  // end, so a stream write needs no offset.
  OVERLAPPED overlapped = at(position_);
  DWORD n = 0;
  if (!WriteFile(native(handle_), bytes.data(), chunk(bytes.size()), &n,
                 positioned_ ? &overlapped : nullptr)) {
    return fail(lastOSError());
  }
  return std::size_t{n};
}

status file::flush() {
  if (!FlushFileBuffers(native(handle_))) return fail(lastOSError());
  return {};
}

// Windows flushes a whole file only; the system's lazy writer already writes behind.
void file::startWriteback(std::uint64_t, std::uint64_t) {}

status file::resize(std::uint64_t size) {
  FILE_END_OF_FILE_INFO end = {};
  end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  // Sets the end through the handle without moving its file pointer, which SetEndOfFile would
  // need.
  if (!SetFileInformationByHandle(native(handle_), FileEndOfFileInfo, &end, sizeof end))
    return fail(lastOSError());
  return {};
}

result<fileIdentity> file::identity() const { return identityOf(native(handle_)); }

// Opens first and then asks the open handle what it is, so the answer cannot be about another file
// put at the same path in between. Folders and devices succeed too, so the caller must look at the
// kind.
result<openedFile> openForReadingNoFollow(const std::filesystem::path& path, readOptions) {
  // Others may read, but not write, delete or rename, while the file is open here.
  auto handle = openHandle(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, examineFlags);
  if (!handle) return fail(handle.error());
  file opened(std::move(*handle));
  auto identity = opened.identity();
  if (!identity) return fail(identity.error());
  if (identity->kind == fileKind::link) opened = file();  // reported, never held open
  return openedFile{std::move(opened), *identity};
}

// Shares everything, so others may change, rename or delete the file between two reads. Without
// the reparse flag a symbolic link is followed.
result<file> openForReading(const std::filesystem::path& path) {
  auto handle =
      openHandle(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> createNewFile(const std::filesystem::path& path) {
  // CREATE_NEW fails when the name already exists, so an existing file keeps its content.
  auto handle = openHandle(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_NEW, FILE_ATTRIBUTE_NORMAL);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> openReadWriteNoFollow(const std::filesystem::path& path) {
  // OPEN_ALWAYS keeps the content of an existing file and creates an empty one otherwise. Write
  // sharing is not granted, so a second open of this kind fails while the first is held.
  auto handle = openHandle(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_ALWAYS,
                           FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle));
}

result<file> openForAppend(const std::filesystem::path& path) {
  // Sharing for writing lets several processes append to the same file at once.
  auto handle = openHandle(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL);
  if (!handle) return fail(handle.error());
  return file(std::move(*handle), false);
}

// Asks for attributes only, which does not conflict with the sharing mode of other handles, so it
// also answers for a file that someone holds exclusively.
result<fileIdentity> pathIdentity(const std::filesystem::path& path) {
  auto handle =
      openHandle(path, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                 OPEN_EXISTING, examineFlags);
  if (!handle) return fail(handle.error());
  return identityOf(native(*handle));
}

status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_COPY_ALLOWED, moving a file to another volume fails instead of turning into a
  // copy and a delete. The write-through flag makes the call return only once the move has reached
  // the disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return fail(lastOSError());
  }
  return {};
}

status removeFile(const std::filesystem::path& path) {
  if (!DeleteFileW(path.c_str())) return fail(lastOSError());
  return {};
}

status createFolder(const std::filesystem::path& path) {
  if (!CreateDirectoryW(path.c_str(), nullptr)) return fail(lastOSError());
  return {};
}

void shareRootFoldersWithReaders(bool) {}

}  // namespace talvek::platform
