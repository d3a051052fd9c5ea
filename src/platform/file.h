#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"
#include "platform/handle.h"

namespace talvek::platform {

enum class fileKind { regular, link, folder, other };

// What the file system says about one file. A link is a symbolic link on Linux and any
// reparse point (symbolic link, junction, mount point) on Windows. volume and index
// together name the file itself: device and inode on Linux, volume serial number and
// file index on Windows.
struct fileIdentity {
  fileKind kind = fileKind::other;
  std::uint64_t linkCount = 0;
  std::uint64_t size = 0;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;

  bool sameFile(const fileIdentity& other) const {
    return volume == other.volume && index == other.index;
  }
};

// An open file or pipe end. A file opened by path reads and writes at its own position
// (read() and write() advance it, readAt() leaves it alone); a pipe end and a file
// opened for appending read and write as a stream.
class file final : public byteReader, public byteReaderAt {
 public:
  file() = default;
  explicit file(ownedHandle handle, bool positioned = true)
      : handle_(std::move(handle)), positioned_(positioned) {}
  file(file&&) noexcept = default;
  file& operator=(file&&) noexcept = default;

  bool isOpen() const { return handle_.valid(); }
  std::intptr_t nativeHandle() const { return handle_.get(); }

  result<std::size_t> read(std::span<char> into) override;
  result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) override;
  // Writes all of bytes.
  status write(std::string_view bytes);
  void seek(std::uint64_t offset) { position_ = offset; }
  // Makes what was written durable on disk (fsync, FlushFileBuffers).
  status flush();
  // Starts writing length bytes at offset to disk without waiting for them, so that a
  // later flush has less to wait for (Linux: sync_file_range; Windows: nothing). A hint:
  // its errors are left for flush to report.
  void startWriteback(std::uint64_t offset, std::uint64_t length);
  // Cuts or extends the file to size bytes.
  status resize(std::uint64_t size);
  result<fileIdentity> identity() const;
  status close() { return handle_.close(); }

 private:
  result<std::size_t> readStream(std::span<char> into);
  result<std::size_t> writeSome(std::string_view bytes);

  ownedHandle handle_;
  std::uint64_t position_ = 0;
  bool positioned_ = true;
};

struct openedFile {
  file handle;  // not open when the path is a link
  fileIdentity identity;
};

struct readOptions {
  // Linux: also take a shared flock, which fails while another holds it exclusively.
  // The lock is advisory: it keeps out only programs that ask for an exclusive flock,
  // so it protects verified files against cooperating writers (such as our own
  // updater), not against every program. Windows needs no lock: the sharing mode of
  // every open by openForReadingNoFollow already lets others read only.
  bool sharedLock = false;
};

// Opens a file for reading without following a link at its last element, and reports
// what it is. A link is not opened: its identity (kind link) comes back with the file
// closed. Windows: others may read the file while it is open here, but neither write,
// delete nor rename it. Folders open too, and report kind folder.
result<openedFile> openForReadingNoFollow(const std::filesystem::path& path,
                                          readOptions options = {});

// Opens a file for reading, following links, as for a file the user chose. Others may
// read, write and rename it meanwhile.
result<file> openForReading(const std::filesystem::path& path);

// A new file for writing, owner read/write only on Linux (0600); fails when the name
// exists. On Linux every file and folder these functions create is given to the owner
// of the folder it is made in when the process runs as root (the elevated update
// helper), so that the user can still read and replace it.
result<file> createNewFile(const std::filesystem::path& path);

// Opens a file for reading and writing at its start, created when missing (0600 on
// Linux), without following a link at its last element: on Linux a link fails with
// the system's error, on Windows the reparse point itself is opened (identity() then
// reports kind link). Windows: others may only read it while it is open here.
result<file> openReadWriteNoFollow(const std::filesystem::path& path);

// A file that every write appends to, created when missing (0600 on Linux). Others may
// read and write it meanwhile.
result<file> openForAppend(const std::filesystem::path& path);

// The identity of whatever is at path, without following a link at its last element.
result<fileIdentity> pathIdentity(const std::filesystem::path& path);

// Renames from to to, replacing a file at to, and makes the rename durable.
status renameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);

status removeFile(const std::filesystem::path& path);

// Creates one folder, owner-only on Linux (0700). An existing name is an error.
status createFolder(const std::filesystem::path& path);

// Linux: while shared, what a root process creates in a folder that stays root's is also
// readable (a folder also searchable) by whoever may read that folder. The elevated
// update helper turns it on: users run the install root it updates but cannot change
// it. Windows: nothing (what is created takes the folder's access anyway).
void shareRootFoldersWithReaders(bool shared);

}  // namespace talvek::platform
