/*
 * Reads a ZIP archive's directory up front and streams entry contents on demand. Opening searches
 * the tail for the end record, follows the ZIP64 locator if a field is saturated, checks that the
 * directory fits, and then parses its headers in sequence. Opening an entry goes back to its local
 * header to find the data and returns a reader that pulls bytes from the source through a bounded
 * section and, for deflated data, a buffer and an inflater. Size and checksums are settled only
 * when that reader is read to its end.
 */
#include "base/zip_reader.h"

#include <algorithm>
#include <optional>

#include "base/buffered_reader.h"
#include "base/raw_inflate.h"

namespace talvek {
namespace {

constexpr std::uint32_t end64LocatorSignature = 0x07064B50;
constexpr std::uint32_t end64Signature = 0x06064B50;
constexpr std::uint16_t zip64ExtraTag = 0x0001;
// Fixed lengths in bytes; names, extra fields and comments come on top of these.
constexpr std::size_t endLength = 22;
constexpr std::size_t end64LocatorLength = 20;
constexpr std::size_t end64Length = 56;
constexpr std::size_t centralHeaderLength = 46;
constexpr std::size_t localHeaderLength = 30;
// A 32-bit field with this value says that the real one is in a ZIP64 record.
constexpr std::uint32_t saturated32 = 0xFFFFFFFF;

status readExactAt(byteReaderAt& source, std::uint64_t archiveSize, std::uint64_t offset,
                   std::span<char> into) {
  // Comparing the offset first keeps the subtraction from wrapping, and no sum is formed that
  // could overflow. With an archive of 100 bytes, 10 bytes at offset 90 pass and 11 are refused.
  if (offset > archiveSize || into.size() > archiveSize - offset) return fail(zipOutsideError);
  while (!into.empty()) {
    auto n = source.readAt(offset, into);
    if (!n) return fail(n.error());
    // A read of nothing while bytes are still wanted means the source is shorter than stated;
    // without this check the loop would not end.
    if (*n == 0) return fail(zipShortSourceError);
    offset += *n;
    into = into.subspan(*n);
  }
  return {};
}

// A byteReader over `length` bytes of a byteReaderAt from `offset`.
class sectionReader final : public byteReader {
 public:
  sectionReader(byteReaderAt& source, std::uint64_t offset, std::uint64_t length)
      : source_(source), offset_(offset), left_(length) {}

  result<std::size_t> read(std::span<char> into) override {
    // Trimming to the bytes left makes the section end look like the end of the stream, so a
    // consumer cannot run on into the next record.
    if (left_ < into.size()) into = into.first(left_);
    if (into.empty()) return std::size_t{0};
    auto n = source_.readAt(offset_, into);
    // On an error the position stays where it was and the error passes through.
    if (n) {
      offset_ += *n;
      left_ -= *n;
    }
    return n;
  }

 private:
  byteReaderAt& source_;
  std::uint64_t offset_;
  std::uint64_t left_;
};

struct directoryLocation {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t limit = 0;  // where the records after the directory begin
};

// Reads the ZIP64 end record that the locator before the end record points at.
status readEnd64(byteReaderAt& source, std::uint64_t archiveSize, std::uint64_t locatorOffset,
                 directoryLocation& where) {
  char locator[end64LocatorLength];
  if (auto s = readExactAt(source, archiveSize, locatorOffset, locator); !s) return s;
  // No locator is not an error: the saturated values may be genuine, so `where` stays as it is and
  // the caller's range checks decide.
  if (loadLittleEndian<std::uint32_t>(locator) != end64LocatorSignature) return {};
  const auto recordOffset = loadLittleEndian<std::uint64_t>(locator + 8);
  // The whole 56-byte record must lie before the locator. A record at 100 with the locator at 156
  // just fits; with the locator at 155 it is refused.
  if (recordOffset > locatorOffset || locatorOffset - recordOffset < end64Length) {
    return fail(zipEnd64Error);
  }
  char record[end64Length];
  if (auto s = readExactAt(source, archiveSize, recordOffset, record); !s) return s;
  if (loadLittleEndian<std::uint32_t>(record) != end64Signature) return fail(zipEnd64Error);
  where.entries = loadLittleEndian<std::uint64_t>(record + 32);
  where.size = loadLittleEndian<std::uint64_t>(record + 40);
  where.offset = loadLittleEndian<std::uint64_t>(record + 48);
  where.limit = recordOffset;
  return {};
}

// Finds the end of central directory record, searching backwards through the last
// bytes of the archive because a comment of up to 65535 bytes may follow it.
result<directoryLocation> locateDirectory(byteReaderAt& source, std::uint64_t archiveSize) {
  if (archiveSize < endLength) return fail(zipNoEndError);
  // At most 22 + 65535 = 65557 bytes, the farthest back the end record can start if its comment
  // reaches the end of the archive.
  const std::size_t tailLength = std::min<std::uint64_t>(archiveSize, endLength + 0xFFFF);
  const std::uint64_t tailOffset = archiveSize - tailLength;
  std::string tail(tailLength, '\0');
  if (auto s = readExactAt(source, archiveSize, tailOffset, tail); !s) return fail(s.error());
  // One past the last position where a whole record fits, because the loop decrements before it
  // looks. A 22-byte archive starts with 1 and tests only position 0.
  std::size_t at = tailLength - endLength + 1;
  for (;;) {
    if (at-- == 0) return fail(zipNoEndError);
    const char* record = tail.data() + at;
    // The signature bytes can also occur inside a comment, so a match counts only if its own
    // comment length fits in the remaining tail. With a tail of 31 bytes, a record at 0 may have a
    // comment of up to 9.
    if (loadLittleEndian<std::uint32_t>(record) == zipEndSignature &&
        at + endLength + loadLittleEndian<std::uint16_t>(record + 20) <= tailLength) {
      break;
    }
  }
  const char* record = tail.data() + at;
  directoryLocation where;
  where.entries = loadLittleEndian<std::uint16_t>(record + 10);
  where.size = loadLittleEndian<std::uint32_t>(record + 12);
  where.offset = loadLittleEndian<std::uint32_t>(record + 16);
  where.limit = tailOffset + at;
  // One saturated field is enough. The limit check keeps the locator offset from wrapping below
  // zero in a tiny archive.
  if ((where.entries == 0xFFFF || where.size == saturated32 || where.offset == saturated32) &&
      where.limit >= end64LocatorLength) {
    auto s = readEnd64(source, archiveSize, where.limit - end64LocatorLength, where);
    if (!s) return fail(s.error());
  }
  // Applies to both kinds of end record: the directory must finish before the first record that
  // follows it.
  if (where.offset > where.limit || where.size > where.limit - where.offset) {
    return fail(zipDirectoryOutsideError);
  }
  // Each entry takes at least 46 bytes, so a directory of 100 bytes can hold at most 2. This
  // bounds the parsing loop before it starts.
  if (where.entries > where.size / centralHeaderLength) return fail(zipEntryCountError);
  return where;
}

// Replaces saturated 32-bit fields with the values of the ZIP64 extra record, which
// holds them in this order and only those that are saturated.
status applyZip64Extra(zipEntry& entry) {
  // Noted before the loop, as the fields themselves are overwritten while it runs.
  bool needUncompressed = entry.uncompressedSize == saturated32;
  bool needCompressed = entry.compressedSize == saturated32;
  bool needOffset = entry.localHeaderOffset == saturated32;
  std::string_view extra = entry.extra;
  while (extra.size() >= 4) {
    const auto tag = loadLittleEndian<std::uint16_t>(extra.data());
    const auto length = loadLittleEndian<std::uint16_t>(extra.data() + 2);
    extra.remove_prefix(4);
    // A record that overruns the extra field ends the scan without an error of its own; the check
    // after the loop fails only if a needed value is still missing.
    if (length > extra.size()) break;
    std::string_view field = extra.substr(0, length);
    extra.remove_prefix(length);
    if (tag != zip64ExtraTag) continue;
    // The pairs hold pointers, so the loop updates the entry and the flags directly. Fields that
    // are not saturated take up no space in the record: if only the offset is saturated, it is the
    // first 8 bytes.
    for (auto [needed, value] : {std::pair{&needUncompressed, &entry.uncompressedSize},
                                 std::pair{&needCompressed, &entry.compressedSize},
                                 std::pair{&needOffset, &entry.localHeaderOffset}}) {
      if (!*needed) continue;
      if (field.size() < 8) return fail(zipExtra64Error);
      *value = loadLittleEndian<std::uint64_t>(field.data());
      // Moves on to the next value; clearing the flag keeps a second ZIP64 record from replacing
      // this one.
      field.remove_prefix(8);
      *needed = false;
    }
  }
  // An uncompressed size of exactly 2^32-1 without a ZIP64 record is plausible in old
  // archives; a saturated compressed size or offset is not.
  if (needCompressed || needOffset) return fail(zipExtra64Error);
  return {};
}

// Consumes one header with all its variable parts, which leaves the reader at the start of the
// next header.
result<zipEntry> readCentralHeader(bufferedReader& directory) {
  char header[centralHeaderLength];
  if (auto s = directory.readExact(header); !s) return fail(s.error());
  if (loadLittleEndian<std::uint32_t>(header) != zipCentralHeaderSignature) {
    return fail(zipCentralHeaderError);
  }
  zipEntry entry;
  entry.creatorVersion = loadLittleEndian<std::uint16_t>(header + 4);
  entry.readerVersion = loadLittleEndian<std::uint16_t>(header + 6);
  entry.flags = loadLittleEndian<std::uint16_t>(header + 8);
  entry.method = loadLittleEndian<std::uint16_t>(header + 10);
  entry.modifiedTime = loadLittleEndian<std::uint16_t>(header + 12);
  entry.modifiedDate = loadLittleEndian<std::uint16_t>(header + 14);
  entry.crc32 = loadLittleEndian<std::uint32_t>(header + 16);
  entry.compressedSize = loadLittleEndian<std::uint32_t>(header + 20);
  entry.uncompressedSize = loadLittleEndian<std::uint32_t>(header + 24);
  entry.externalAttributes = loadLittleEndian<std::uint32_t>(header + 38);
  entry.localHeaderOffset = loadLittleEndian<std::uint32_t>(header + 42);
  // Name, extra field and comment follow the header in this order, so they must be read in it. The
  // 16-bit lengths limit each to 65535 bytes.
  for (auto [field, lengthAt] :
       {std::pair{&entry.name, 28}, std::pair{&entry.extra, 30}, std::pair{&entry.comment, 32}}) {
    field->resize(loadLittleEndian<std::uint16_t>(header + lengthAt));
    if (auto s = directory.readExact(*field); !s) return fail(s.error());
  }
  if (auto s = applyZip64Extra(entry); !s) return fail(s.error());
  return entry;
}

// Streams one entry and checks it at the end. It copies what it needs from the zipEntry, but its
// members refer to one another, so it has to stay where it was built.
class entryReader final : public byteReader {
 public:
  entryReader(byteReaderAt& source, std::uint64_t archiveSize, std::uint64_t dataOffset,
              const zipEntry& entry)
      : source_(source),
        archiveSize_(archiveSize),
        dataEnd_(dataOffset + entry.compressedSize),
        expectedSize_(entry.uncompressedSize),
        expectedCRC_(entry.crc32),
        descriptor_((entry.flags & zipFlagDataDescriptor) != 0),
        section_(source, dataOffset, entry.compressedSize) {
    if (entry.method == zipMethodDeflated) {
      input_.emplace(section_, zipTruncatedError);
      inflater_.emplace(*input_, zipCorruptError);
    }
  }

  result<std::size_t> read(std::span<char> into) override {
    // The first error is kept and repeated, so a failed stream cannot resume or appear to have
    // ended normally.
    if (failed_) return fail(*failed_);
    if (ended_ || into.empty()) return std::size_t{0};
    auto n = step(into);
    if (!n) failed_ = n.error();
    return n;
  }

 private:
  byteReader& data() { return inflater_ ? static_cast<byteReader&>(*inflater_) : section_; }

  // Hands out data until the recorded size is reached; the call after that runs the final checks.
  // A caller that stops before it gets 0 has not had the content verified.
  result<std::size_t> step(std::span<char> into) {
    if (produced_ < expectedSize_) {
      constexpr std::uint64_t most = 1u << 30;
      // Capped at the bytes still due: with 5000 recorded and 4096 produced, at most 904 are
      // requested.
      into = into.first(std::min<std::uint64_t>({into.size(), expectedSize_ - produced_, most}));
      auto n = data().read(into);
      if (!n) return n;
      if (*n == 0) return fail(zipTruncatedError);
      crc_ = crc32Update(crc_, into.first(*n));
      produced_ += *n;
      return n;
    }
    // Asks for one byte more to prove that the data really ends at the recorded size. An empty
    // entry comes here on its first read.
    char beyond;
    auto n = data().read(std::span(&beyond, 1));
    if (!n) return n;
    if (*n != 0) return fail(zipTooLongError);
    if (descriptor_) {
      if (auto s = checkDescriptor(); !s) return fail(s.error());
    }
    if (crc_ != expectedCRC_) return fail(zipChecksumError);
    ended_ = true;
    return std::size_t{0};
  }

  // The descriptor after the data: an optional signature, then CRC-32 and two sizes
  // (32 or 64 bits, an ambiguity of the format; the central directory's sizes rule).
  status checkDescriptor() {
    char descriptor[16];
    // openEntry has made sure that dataEnd_ is not past the archive's end, so this does not wrap.
    // Near the end fewer than 16 bytes may remain.
    const std::size_t length = std::min<std::uint64_t>(archiveSize_ - dataEnd_, sizeof descriptor);
    // 12 bytes are the CRC and two 32-bit sizes without a signature; with one, all 16 are
    // required.
    if (length < 12) return fail(zipDescriptorError);
    if (auto s = readExactAt(source_, archiveSize_, dataEnd_, std::span(descriptor, length)); !s) {
      return s;
    }
    const bool hasSignature =
        loadLittleEndian<std::uint32_t>(descriptor) == zipDataDescriptorSignature;
    if (hasSignature && length < 16) return fail(zipDescriptorError);
    if (loadLittleEndian<std::uint32_t>(descriptor + (hasSignature ? 4 : 0)) != expectedCRC_) {
      return fail(zipChecksumError);
    }
    return {};
  }

  byteReaderAt& source_;
  std::uint64_t archiveSize_;
  std::uint64_t dataEnd_;
  std::uint64_t expectedSize_;
  std::uint32_t expectedCRC_;
  bool descriptor_;
  // input_ reads from section_ and inflater_ from input_, so these three must stay declared in
  // this order. For stored entries the last two are empty.
  sectionReader section_;
  std::optional<bufferedReader> input_;
  std::optional<rawInflater> inflater_;
  std::uint64_t produced_ = 0;
  std::uint32_t crc_ = 0;
  bool ended_ = false;
  std::optional<error> failed_;
};

}  // namespace

zipEntryKind zipEntry::kind() const {
  zipEntryKind kind = zipEntryKind::regular;
  switch (creatorVersion >> 8) {
    case 3:   // Unix
    case 19:  // macOS
      // The top four mode bits give the file type: 0120777 is 0xA1FF, which masks to 0xA000, a
      // symlink. Types without a case, and a mode of zero, stay regular.
      switch ((externalAttributes >> 16) & 0xF000) {
        case 0x4000:
          kind = zipEntryKind::directory;
          break;
        case 0xA000:
          kind = zipEntryKind::symlink;
          break;
        case 0x1000:  // named pipe
        case 0x2000:  // character device
        case 0x6000:  // block device
        case 0xC000:  // socket
          kind = zipEntryKind::other;
          break;
      }
      break;
    case 0:   // MS-DOS (FAT)
    case 11:  // NTFS
    case 14:  // VFAT
      if (externalAttributes & 0x10) kind = zipEntryKind::directory;
      break;
  }
  // Only an entry still taken as regular is changed by its name; a symlink whose name ends in '/'
  // remains a symlink.
  if (kind == zipEntryKind::regular && name.ends_with('/')) kind = zipEntryKind::directory;
  return kind;
}

std::uint32_t zipEntry::permissions() const {
  switch (creatorVersion >> 8) {
    case 3:
    case 19:
      return (externalAttributes >> 16) & 07777;
    case 0:
    case 11:
    case 14: {
      // MS-DOS attributes have no execute or owner bits, so full defaults stand in. Read-only
      // clears the write bits: 0777 becomes 0555 and 0666 becomes 0444.
      std::uint32_t bits = (externalAttributes & 0x10) ? 0777 : 0666;
      if (externalAttributes & 0x01) bits &= ~0222u;  // read-only
      return bits;
    }
  }
  // Other hosts yield 0, which a caller cannot tell from a Unix mode without permissions.
  return 0;
}

result<zipArchive> zipArchive::open(byteReaderAt& source, std::uint64_t size) {
  auto where = locateDirectory(source, size);
  if (!where) return fail(where.error());
  zipArchive archive(source, size);
  sectionReader section(source, where->offset, where->size);
  bufferedReader directory(section, zipDirectoryTruncatedError);
  // One bad header fails the whole open, so no partial list is returned. If the count exceeds the
  // headers present, the bounded section runs out and the truncation error results.
  for (std::uint64_t i = 0; i < where->entries; ++i) {
    auto entry = readCentralHeader(directory);
    if (!entry) return fail(entry.error());
    archive.entries_.push_back(std::move(*entry));
  }
  return archive;
}

status zipArchive::readRaw(std::uint64_t offset, std::span<char> into) const {
  return readExactAt(*source_, size_, offset, into);
}

result<std::unique_ptr<byteReader>> zipArchive::openEntry(const zipEntry& entry) const {
  if (entry.method != zipMethodStored && entry.method != zipMethodDeflated) {
    return fail("zip: unsupported compression method " + std::to_string(entry.method));
  }
  if (entry.flags & zipFlagEncrypted) return fail(zipEncryptedError);
  char header[localHeaderLength];
  // Checked here as well as in readRaw so that a bad offset is reported as a local header fault.
  if (entry.localHeaderOffset > size_ || size_ - entry.localHeaderOffset < sizeof header) {
    return fail(zipLocalHeaderError);
  }
  if (auto s = readRaw(entry.localHeaderOffset, header); !s) return fail(s.error());
  if (loadLittleEndian<std::uint32_t>(header) != zipLocalHeaderSignature) {
    return fail(zipLocalHeaderError);
  }
  // The local name and extra lengths can differ from the central ones, so the data position has to
  // come from here. With an 8-byte name and no extra field, data starts 38 bytes after the
  // header's offset.
  const std::uint64_t dataOffset = entry.localHeaderOffset + localHeaderLength +
                                   loadLittleEndian<std::uint16_t>(header + 26) +
                                   loadLittleEndian<std::uint16_t>(header + 28);
  if (dataOffset > size_ || entry.compressedSize > size_ - dataOffset) {
    return fail(zipDataOutsideError);
  }
  return std::make_unique<entryReader>(*source_, size_, dataOffset, entry);
}

}  // namespace talvek
