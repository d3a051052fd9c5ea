/*
 * Checks a downloaded setup against its signed release, either as a bare program or as the single
 * entry of a ZIP. verifySetupTransport picks the form and hands a byte stream to
 * verifySetupStream, which limits, copies, hashes and inspects it in one pass. For a ZIP,
 * setupArchiveEntry first requires the end record, central header, local header and data to agree
 * and to account for every byte of the transport. Bytes reach the sink before the hash is known,
 * so a sink's output may be used only after the whole call succeeds.
 */
#include "updater/setup_transport.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffered_reader.h"
#include "base/digest.h"
#include "base/lower_case.h"
#include "updater/setup_prefix.h"
#include "updater/setup_resources.h"

namespace talvek {
namespace {

constexpr std::size_t endRecordSize = 22;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
// Bit 0, which marks an encrypted entry, is not among them, so such entries are refused.
constexpr std::uint16_t allowedFlags = 0x080E;  // bits 1, 2, 3 and 11
constexpr std::uint16_t zip64ExtraTag = 0x0001;
constexpr std::uint16_t aesExtraTag = 0x9901;

constexpr char unsafeEntry[] = "Unsafe or unsupported setup ZIP entry.";
constexpr char invalidDirectory[] = "Invalid setup ZIP directory.";
constexpr char invalidOffsets[] = "Invalid setup ZIP offsets.";
constexpr char invalidDescriptor[] = "Invalid setup ZIP descriptor.";

// Does no bounds check; each caller must first make sure that the value lies inside bytes.
template <class T>
T field(std::string_view bytes, std::size_t offset) {
  return loadLittleEndian<T>(bytes.data() + offset);
}

bool safeEntry(const zipEntry& entry, const releaseInfo& release) {
  const std::string& name = entry.name;
  if (!entry.isRegular()) return false;
  // The length 10 is given because the list contains a NUL, where a plain C string would end.
  if (name.find_first_of(std::string_view("/\\:\0<>\"|?*", 10)) != std::string::npos) return false;
  if (name.size() > setupEntryNameLimit) return false;
  const std::size_t dot = name.rfind('.');
  // The test uses the last dot, so "setup.exe.txt" is refused.
  if (dot == std::string::npos || lowerCaseText(name.substr(dot)) != ".exe") return false;
  if (name.ends_with(' ') || name.ends_with('.')) return false;
  if (entry.flags & ~allowedFlags) return false;
  if (entry.method != zipMethodStored && entry.method != zipMethodDeflated) return false;
  // The sign is tested before the cast, which would turn a negative size into a huge one.
  if (release.setupBytes < 0 || entry.uncompressedSize != std::uint64_t(release.setupBytes))
    return false;
  return entry.compressedSize != 0 && entry.compressedSize <= std::uint64_t(release.bytes);
}

// Windows reserves device names whatever extension follows, so only the part before the first dot
// counts: "nul.tar.exe" gives "NUL" and is reserved. "com1.exe" is reserved too, while "com10.exe"
// is not, since its stem has five characters.
bool reservedName(std::string_view name) {
  std::string stem(name.substr(0, name.find('.')));
  std::ranges::transform(stem, stem.begin(), [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  });
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL" || stem == "CLOCK$")
    return true;
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '1' && stem[3] <= '9';
}

// The extra field as records of a 16-bit tag, a 16-bit length and that many bytes,
// none of them a ZIP64 or AES record.
bool plainExtraField(std::string_view extra) {
  while (!extra.empty()) {
    // One to three bytes left over cannot hold a tag and a length, so the field is malformed.
    if (extra.size() < 4) return false;
    const std::uint16_t tag = field<std::uint16_t>(extra, 0);
    const std::size_t length = field<std::uint16_t>(extra, 2);
    // At least 4 bytes remain here, so the subtraction cannot wrap. A record of 9 bytes has length
    // 5 and is removed whole by the step below.
    if (length > extra.size() - 4 || tag == zip64ExtraTag || tag == aesExtraTag) return false;
    extra.remove_prefix(4 + length);
  }
  return true;
}

result<std::string> readBytes(const zipArchive& archive, std::uint64_t offset, std::size_t size) {
  std::string bytes(size, '\0');
  if (auto read = archive.readRaw(offset, bytes); !read) return fail(read.error());
  return bytes;
}

// Step 6 and 7: the end record that ends the tail, and the one central header it
// points at, inside the tail. Gives the directory's offset in the transport.
result<std::uint64_t> checkDirectory(std::string_view tail, std::uint64_t tailStart) {
  const std::size_t size = tail.size();
  if (size < endRecordSize) return fail(invalidDirectory);
  // The search starts where a record without a comment would stand and moves back. In a tail of
  // 100 bytes with a 5-byte comment it starts at 78 and stops at 73, as 73 + 22 + 5 = 100. A
  // signature inside the comment is passed over unless its length also ends exactly at the tail's
  // end.
  std::size_t j = size - endRecordSize;
  for (;; --j) {
    if (field<std::uint32_t>(tail, j) == zipEndSignature &&
        j + endRecordSize + field<std::uint16_t>(tail, j + 20) == size)
      break;
    // Stops before the loop's decrement, which would wrap the unsigned j.
    if (j == 0) return fail(invalidDirectory);
  }
  // Both disk numbers must be 0 and both entry counts 1, so the archive is one piece with one
  // entry.
  if (field<std::uint16_t>(tail, j + 4) != 0 || field<std::uint16_t>(tail, j + 6) != 0 ||
      field<std::uint16_t>(tail, j + 8) != 1 || field<std::uint16_t>(tail, j + 10) != 1)
    return fail(invalidDirectory);
  const std::int64_t directorySize = field<std::uint32_t>(tail, j + 12);
  const std::uint64_t directoryOffset = field<std::uint32_t>(tail, j + 16);
  // The directory's place within the tail; negative when it starts before the tail. With the tail
  // at 900, the directory at 950 and the end record at j = 110, w is 50 and the directory size
  // must be 60, leaving no bytes between the two.
  const std::int64_t w = std::int64_t(directoryOffset) - std::int64_t(tailStart);
  const std::int64_t end = std::int64_t(j);
  if (w < 0 || end < w + std::int64_t(centralHeaderSize) || end != w + directorySize)
    return fail(invalidOffsets);
  const std::string_view header = tail.substr(std::size_t(w));
  // The entry must start at offset 0 on disk 0, so nothing can precede it. The directory size must
  // equal 46 plus the name, extra field and comment, which leaves no room for a second header.
  if (field<std::uint32_t>(header, 0) != zipCentralHeaderSignature ||
      field<std::uint32_t>(header, 42) != 0 || field<std::uint16_t>(header, 34) != 0 ||
      directorySize != std::int64_t(centralHeaderSize) + field<std::uint16_t>(header, 28) +
                           field<std::uint16_t>(header, 30) + field<std::uint16_t>(header, 32))
    return fail(invalidOffsets);
  return directoryOffset;
}

// Step 12: what lies between the entry's data and the central directory.
status checkGap(const zipArchive& archive, const zipEntry& entry, std::uint64_t dataEnd,
                std::int64_t gap) {
  // The gap still includes the 30 bytes of the local header, so 30 means that the directory
  // follows the data directly.
  if (!(entry.flags & zipFlagDataDescriptor)) {
    if (gap != std::int64_t(localHeaderSize)) return fail("Unexpected setup ZIP bytes.");
    return {};
  }
  // A descriptor is 12 bytes, or 16 with its optional signature, which gives 30 + 12 = 42 or 30 +
  // 16 = 46.
  if (gap != 42 && gap != 46) return fail(invalidDescriptor);
  auto bytes = readBytes(archive, dataEnd, std::size_t(gap) - localHeaderSize);
  if (!bytes) return fail(bytes.error());
  std::string_view descriptor = *bytes;
  if (gap == 46) {
    if (field<std::uint32_t>(descriptor, 0) != zipDataDescriptorSignature)
      return fail(invalidDescriptor);
    // After this both forms start with the checksum, so one comparison serves them.
    descriptor.remove_prefix(4);
  }
  if (field<std::uint32_t>(descriptor, 0) != entry.crc32 ||
      field<std::uint32_t>(descriptor, 4) != std::uint32_t(entry.compressedSize) ||
      field<std::uint32_t>(descriptor, 8) != std::uint32_t(entry.uncompressedSize))
    return fail("Setup ZIP descriptor disagrees.");
  return {};
}

// The first `size` bytes of a file read in order.
class leadingBytes final : public byteReader {
 public:
  leadingBytes(byteReaderAt& source, std::uint64_t size) : source_(source), size_(size) {}

  result<std::size_t> read(std::span<char> into) override {
    // Once size_ bytes are read this is 0, and the source is asked for nothing more even if it
    // holds further bytes.
    const std::uint64_t left = size_ - position_;
    auto n = source_.readAt(position_, into.first(std::min<std::uint64_t>(into.size(), left)));
    // Advances by what was really read, so a short read continues at the right place.
    if (n) position_ += *n;
    return n;
  }

 private:
  byteReaderAt& source_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
};

// Steps 3 to 7: the setup's bytes streamed once through the size limit, the sink, the
// digest and the prefix, then checked.
status verifySetupStream(byteReader& source, const releaseInfo& release, setupSink* sink) {
  sha256 digest;
  std::string prefix;
  auto chunk = std::make_unique<char[]>(setupReadChunk);
  std::int64_t total = 0;
  for (;;) {
    auto n = source.read(std::span(chunk.get(), setupReadChunk));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    const std::string_view bytes(chunk.get(), *n);
    total += std::int64_t(*n);
    // Tested before the sink, so a chunk that crosses the signed size is dropped whole and the
    // sink never gets more than that size.
    if (total > release.setupBytes) return fail("Setup extraction exceeds the signed size.");
    if (sink) {
      if (auto written = sink->write(bytes); !written) return written;
    }
    digest.update(bytes);
    const auto prefixLimit = static_cast<std::size_t>(setupPrefixLimit);
    // Only the first 2 MiB are kept for the inspection, however large the setup is.
    if (prefix.size() < prefixLimit) prefix.append(bytes.substr(0, prefixLimit - prefix.size()));
  }
  // The digest is finished only when the size agrees. The prefix is parsed after this, so the
  // parser sees only bytes that match the signed hash.
  if (total != release.setupBytes || digest.finishHex() != release.setupSHA256)
    return fail("The setup failed its signed size or hash check.");
  auto version = inspectSetupPrefix(prefix, total);
  if (!version) return fail(version.error());
  if (*version != release.version) return fail("The setup identifies a different POS version.");
  return {};
}

}  // namespace

status verifySetupTransport(byteReaderAt& transport, const releaseInfo& release, setupSink* sink) {
  // Comes before any read of the transport, as the sizes in the release set the limits for
  // everything below.
  if ((release.format != "inno-setup" && release.format != "inno-setup-zip") ||
      !validSetupRelease(release))
    return fail("Invalid signed setup metadata.");
  if (release.format == "inno-setup") {
    leadingBytes source(transport, std::uint64_t(release.bytes));
    return verifySetupStream(source, release, sink);
  }
  auto checked = setupArchiveEntry(transport, release);
  if (!checked) return fail(checked.error());
  // checked owns the archive and stays in scope until the stream has been read.
  auto entry = checked->archive.openEntry(checked->entry);
  if (!entry) return fail(entry.error());
  return verifySetupStream(**entry, release, sink);
}

result<setupArchive> setupArchiveEntry(byteReaderAt& transport, const releaseInfo& release) {
  const std::uint64_t total = release.bytes < 0 ? 0 : std::uint64_t(release.bytes);
  auto archive = zipArchive::open(transport, total);
  if (!archive) return fail(archive.error());
  if (archive->entries().size() != 1) return fail("The setup ZIP must contain exactly one EXE.");
  // A copy, because the archive is moved into the result before the entry is.
  const zipEntry entry = archive->entries().front();
  if (!safeEntry(entry, release)) return fail(unsafeEntry);
  // Without the unsigned cast, bytes from 0x80 up could count as negative and be taken for control
  // characters.
  if (std::ranges::any_of(entry.name, [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
    return fail("Invalid setup ZIP filename.");
  if (reservedName(entry.name)) return fail("Reserved setup ZIP filename.");

  // A transport shorter than the tail size is read whole, which also keeps the subtraction below
  // from wrapping.
  const std::uint64_t tailSize = std::min(total, setupZipTailSize);
  auto tail = readBytes(*archive, total - tailSize, std::size_t(tailSize));
  if (!tail) return fail(tail.error());
  auto directoryOffset = checkDirectory(*tail, total - tailSize);
  if (!directoryOffset) return fail(directoryOffset.error());

  // The fixed part is read first because it holds the lengths of the name and extra field, which
  // say how much to read next.
  auto local = readBytes(*archive, 0, localHeaderSize);
  if (!local) return fail(local.error());
  if (field<std::uint32_t>(*local, 0) != zipLocalHeaderSignature ||
      field<std::uint16_t>(*local, 6) != entry.flags ||
      field<std::uint16_t>(*local, 8) != entry.method)
    return fail("Invalid setup local ZIP header.");
  const std::size_t n = field<std::uint16_t>(*local, 26);
  const std::size_t m = field<std::uint16_t>(*local, 28);
  auto header = readBytes(*archive, 0, localHeaderSize + n + m);
  if (!header) return fail(header.error());
  const std::uint64_t dataEnd = localHeaderSize + n + m + entry.compressedSize;
  // The second test also keeps the gap computed below at 30 or more.
  if (std::string_view(*header).substr(localHeaderSize, n) != entry.name ||
      dataEnd > *directoryOffset)
    return fail("Setup ZIP names or sizes disagree.");
  const bool streamed = entry.flags & zipFlagDataDescriptor;
  // A streamed entry may have zeros in its local header because the values follow the data;
  // checkGap compares those. Without the descriptor flag the header must match exactly.
  auto agrees = [&](std::size_t offset, std::uint32_t expected) {
    const auto value = field<std::uint32_t>(*header, offset);
    return value == expected || (streamed && value == 0);
  };
  if (!agrees(14, entry.crc32) || !agrees(18, std::uint32_t(entry.compressedSize)) ||
      !agrees(22, std::uint32_t(entry.uncompressedSize)))
    return fail("Setup ZIP sizes disagree.");
  // The central and local extra fields are separate copies that may differ, so both are checked.
  if (!plainExtraField(entry.extra) ||
      !plainExtraField(std::string_view(*header).substr(localHeaderSize + n, m)))
    return fail("ZIP64 setup transports are not supported.");

  // Leaves the local header's 30 bytes in. With the directory at 1000, a 9-byte name, no extra
  // field and 961 bytes of data, the gap is 30 and dataEnd is 1000; a directory at 1012 would give
  // 42.
  const std::int64_t gap = std::int64_t(*directoryOffset) - std::int64_t(n) - std::int64_t(m) -
                           std::int64_t(entry.compressedSize);
  if (auto checked = checkGap(*archive, entry, dataEnd, gap); !checked)
    return fail(checked.error());
  return setupArchive{std::move(*archive), entry};
}

}  // namespace talvek
