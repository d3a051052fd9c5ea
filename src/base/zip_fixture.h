/*
 * Builds ZIP archives in memory and reports where each header landed, so a test can overwrite a
 * chosen field and see how a reader reacts. One pass over the entries appends local headers and
 * data to the archive, while the matching central headers collect in a separate string that is
 * appended after the data. The ZIP64 records, when asked for, and the end record come last, since
 * they state the directory's offset and size.
 */
#pragma once

// ZIP archives written the way common tools lay them out, for tests (header-only; tests
// include it).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/deflate_fixture.h"
#include "base/raw_inflate.h"
#include "base/zip_reader.h"

namespace talvek {
namespace zipFixture {

// Appends the low byte first, as ZIP stores integers: put<std::uint16_t>(out, 20) adds 0x14, 0x00.
// T alone sets the field's width, so callers name it where the argument has another type.
template <class T>
void put(std::string& out, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Overwrites a field in place. While the field lies within the string the length does not change,
// so the offsets recorded in fixture stay valid after an edit.
template <class T>
void poke(std::string& bytes, std::size_t offset, T value) {
  std::string field;
  put(field, value);
  bytes.replace(offset, sizeof(T), field);
}

inline constexpr std::uint16_t unixCreator = 0x0314;  // Unix, ZIP 2.0
inline constexpr std::uint16_t dosCreator = 0x0014;   // MS-DOS, ZIP 2.0

struct fixtureEntry {
  std::string name;
  std::string data;
  std::uint16_t method = zipMethodDeflated;
  std::uint16_t creator = unixCreator;
  // The Unix mode sits in the upper 16 bits: octal 0100644 is 0x81A4, a regular file with
  // permissions 0644.
  std::uint32_t attributes = 0100644u << 16;
  // Zeroes the CRC and sizes in the local header and writes them after the data instead; the
  // central header holds the CRC either way.
  bool descriptor = false;
  bool descriptorSignature = true;
  bool zip64 = false;  // sizes and offset only in a ZIP64 extra record
};

struct fixture {
  std::string bytes;
  std::vector<std::size_t> local;    // offsets of the local headers
  std::vector<std::size_t> central;  // offsets of the central headers
  std::size_t end = 0;               // offset of the end record
};

// Writes a ZIP archive the way common tools lay it out.
inline fixture buildZip(const std::vector<fixtureEntry>& entries, bool end64 = false,
                        std::string_view comment = "") {
  fixture z;
  std::string directory;
  for (const auto& e : entries) {
    // Negative window bits are zlib's way to ask for raw deflate without header or trailer, the
    // form a ZIP entry holds.
    const std::string stored =
        e.method == zipMethodDeflated ? deflateBytes(e.data, -MAX_WBITS) : e.data;
    const std::uint32_t crc = crc32Update(0, e.data);
    const std::uint16_t flags = e.descriptor ? zipFlagDataDescriptor : 0;
    const std::uint32_t saturated = 0xFFFFFFFF;
    z.local.push_back(z.bytes.size());
    std::string& out = z.bytes;
    put<std::uint32_t>(out, zipLocalHeaderSignature);
    put<std::uint16_t>(out, e.zip64 ? 45 : 20);
    put(out, flags);
    put(out, e.method);
    put<std::uint32_t>(out, 0x00210000);  // 1980-01-01 00:00
    put<std::uint32_t>(out, e.descriptor ? 0 : crc);
    put<std::uint32_t>(out, e.descriptor ? 0 : e.zip64 ? saturated : stored.size());
    put<std::uint32_t>(out, e.descriptor ? 0 : e.zip64 ? saturated : e.data.size());
    put<std::uint16_t>(out, e.name.size());
    put<std::uint16_t>(out, 0);
    out += e.name + stored;
    if (e.descriptor) {
      if (e.descriptorSignature) put<std::uint32_t>(out, zipDataDescriptorSignature);
      put<std::uint32_t>(out, crc);
      put<std::uint32_t>(out, stored.size());
      put<std::uint32_t>(out, e.data.size());
    }
    std::string extra;
    if (e.zip64) {
      put<std::uint16_t>(extra, 0x0001);
      // Three 8-byte values follow, in the order the format fixes: uncompressed size, compressed
      // size, local header offset.
      put<std::uint16_t>(extra, 24);
      put<std::uint64_t>(extra, e.data.size());
      put<std::uint64_t>(extra, stored.size());
      put<std::uint64_t>(extra, z.local.back());
    }
    // Relative to the directory for now; the directory's own offset is added once all the entry
    // data is written.
    z.central.push_back(directory.size());
    put<std::uint32_t>(directory, zipCentralHeaderSignature);
    put(directory, e.creator);
    put<std::uint16_t>(directory, e.zip64 ? 45 : 20);
    put(directory, flags);
    put(directory, e.method);
    put<std::uint32_t>(directory, 0x00210000);
    put<std::uint32_t>(directory, crc);
    put<std::uint32_t>(directory, e.zip64 ? saturated : stored.size());
    put<std::uint32_t>(directory, e.zip64 ? saturated : e.data.size());
    put<std::uint16_t>(directory, e.name.size());
    put<std::uint16_t>(directory, extra.size());
    put<std::uint32_t>(directory, 0);  // comment length, disk number
    put<std::uint16_t>(directory, 0);
    put(directory, e.attributes);
    put<std::uint32_t>(directory, e.zip64 ? saturated : z.local.back());
    directory += e.name + extra;
  }
  const std::size_t directoryOffset = z.bytes.size();
  for (auto& offset : z.central) offset += directoryOffset;
  z.bytes += directory;
  if (end64) {
    const std::size_t record = z.bytes.size();
    put<std::uint32_t>(z.bytes, 0x06064B50);
    // The record's length without its signature and this field: 56 - 12 = 44.
    put<std::uint64_t>(z.bytes, 44);
    put<std::uint32_t>(z.bytes, 0x002D032D);  // made by, needed
    put<std::uint64_t>(z.bytes, 0);           // disks
    put<std::uint64_t>(z.bytes, entries.size());
    put<std::uint64_t>(z.bytes, entries.size());
    put<std::uint64_t>(z.bytes, directory.size());
    put<std::uint64_t>(z.bytes, directoryOffset);
    put<std::uint32_t>(z.bytes, 0x07064B50);
    put<std::uint32_t>(z.bytes, 0);
    put<std::uint64_t>(z.bytes, record);
    put<std::uint32_t>(z.bytes, 1);
  }
  z.end = z.bytes.size();
  put<std::uint32_t>(z.bytes, zipEndSignature);
  put<std::uint32_t>(z.bytes, 0);
  // Saturated fields are what send a reader to the ZIP64 locator just before this record.
  put<std::uint16_t>(z.bytes, end64 ? 0xFFFF : entries.size());
  put<std::uint16_t>(z.bytes, end64 ? 0xFFFF : entries.size());
  put<std::uint32_t>(z.bytes, end64 ? 0xFFFFFFFF : directory.size());
  put<std::uint32_t>(z.bytes, end64 ? 0xFFFFFFFF : directoryOffset);
  put<std::uint16_t>(z.bytes, comment.size());
  z.bytes += comment;
  return z;
}

}  // namespace zipFixture
}  // namespace talvek
