#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"

namespace talvek {

inline constexpr std::uint32_t zipLocalHeaderSignature = 0x04034B50;
inline constexpr std::uint32_t zipCentralHeaderSignature = 0x02014B50;
inline constexpr std::uint32_t zipEndSignature = 0x06054B50;
inline constexpr std::uint32_t zipDataDescriptorSignature = 0x08074B50;
inline constexpr std::uint16_t zipFlagEncrypted = 0x0001;
inline constexpr std::uint16_t zipFlagDataDescriptor = 0x0008;
inline constexpr std::uint16_t zipMethodStored = 0;
inline constexpr std::uint16_t zipMethodDeflated = 8;

// Error texts of the archive structure.
inline constexpr const char* zipNoEndError = "zip: end of central directory record not found";
inline constexpr const char* zipEnd64Error = "zip: invalid ZIP64 end of central directory record";
inline constexpr const char* zipDirectoryOutsideError =
    "zip: central directory lies outside the archive";
inline constexpr const char* zipEntryCountError =
    "zip: entry count does not fit the central directory";
inline constexpr const char* zipDirectoryTruncatedError = "zip: central directory is truncated";
inline constexpr const char* zipCentralHeaderError = "zip: invalid central directory header";
inline constexpr const char* zipExtra64Error = "zip: invalid ZIP64 extra field";
inline constexpr const char* zipOutsideError = "zip: read outside the archive";
inline constexpr const char* zipShortSourceError = "zip: the archive ends before its stated size";
// Error texts of reading an entry.
inline constexpr const char* zipLocalHeaderError = "zip: invalid local file header";
inline constexpr const char* zipDataOutsideError = "zip: entry data lies outside the archive";
inline constexpr const char* zipEncryptedError = "zip: encrypted entries are not supported";
inline constexpr const char* zipCorruptError = "zip: corrupt entry data";
inline constexpr const char* zipTruncatedError = "zip: entry data is truncated";
inline constexpr const char* zipTooLongError = "zip: entry data is longer than its recorded size";
inline constexpr const char* zipDescriptorError = "zip: invalid data descriptor";
inline constexpr const char* zipChecksumError = "zip: checksum error";

enum class zipEntryKind { regular, directory, symlink, other };

// One central directory record. ZIP64 sizes and offsets are already resolved.
struct zipEntry {
  std::string name;   // bytes as stored
  std::string extra;  // the central directory's extra field
  std::string comment;
  std::uint16_t creatorVersion = 0;  // "version made by"; the high byte is the host system
  std::uint16_t readerVersion = 0;   // "version needed to extract"
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint16_t modifiedTime = 0;  // MS-DOS time and date fields
  std::uint16_t modifiedDate = 0;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t uncompressedSize = 0;
  std::uint64_t localHeaderOffset = 0;
  std::uint32_t externalAttributes = 0;

  // File type and permission bits the way Go's archive/zip FileHeader.Mode() reads
  // them: Unix mode bits from the external attributes when the creator host is Unix or
  // macOS, MS-DOS attributes (directory, read-only) when it is FAT, NTFS or VFAT, and a
  // name ending in '/' is a directory.
  zipEntryKind kind() const;
  std::uint32_t permissions() const;  // 0777 bits with setuid, setgid and sticky (07000)
  bool isRegular() const { return kind() == zipEntryKind::regular; }
};

// A ZIP archive of a known size read through a byteReaderAt, which must outlive the
// archive and every entry reader. Sizes from the archive are checked against its
// size before anything is read or allocated for them.
class zipArchive {
 public:
  static result<zipArchive> open(byteReaderAt& source, std::uint64_t size);

  // In central directory order.
  const std::vector<zipEntry>& entries() const { return entries_; }
  std::uint64_t size() const { return size_; }

  // The entry's content, stored or deflated: at most uncompressedSize bytes; at the end
  // the data must have been exactly that long and match the CRC-32 (and, with flag bit
  // 3, the data descriptor's CRC-32). Reading starts after the local header, whose
  // own name and extra lengths are used.
  result<std::unique_ptr<byteReader>> openEntry(const zipEntry& entry) const;

  // Exactly into.size() bytes at `offset` of the archive's raw bytes.
  status readRaw(std::uint64_t offset, std::span<char> into) const;

 private:
  zipArchive(byteReaderAt& source, std::uint64_t size) : source_(&source), size_(size) {}

  byteReaderAt* source_;
  std::uint64_t size_;
  std::vector<zipEntry> entries_;
};

}  // namespace talvek
