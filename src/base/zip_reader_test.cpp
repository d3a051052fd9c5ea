/*
 * Exercises the ZIP reader on archives built in memory and on one stored as test data. The first
 * tests read valid archives back and compare names, sizes, modes and contents with what went in.
 * The fault tests are tables: each row copies a valid archive, applies one edit at a known offset
 * and expects one particular error text, with faults that opening detects kept apart from those
 * that show only when an entry is read. The last tests pin down when the checksum is verified and
 * that raw reads respect the stated size.
 */
#include "base/zip_reader.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/buffered_reader.h"
#include "base/raw_inflate.h"
#include "base/zip_fixture.h"

namespace talvek {
namespace {

using namespace zipFixture;

// An archive over its own bytes.
struct openedZip {
  // The members are built in declaration order: the source reads from `bytes` and the archive
  // keeps the address of `source`. Reordering them, or copying or moving the struct, would leave
  // the archive with a pointer to the wrong object.
  explicit openedZip(std::string data)
      : bytes(std::move(data)), source(bytes), archive(zipArchive::open(source, bytes.size())) {}
  std::string bytes;
  memoryReader source;
  result<zipArchive> archive;
};

// Opens the entry and collects its content, up to 16 MiB by default. Errors from opening and from
// reading come back the same way, so fault tables need not tell them apart.
result<std::string> readEntry(const zipArchive& archive, const zipEntry& entry,
                              std::size_t limit = 1 << 24) {
  auto reader = archive.openEntry(entry);
  if (!reader) return fail(reader.error());
  return readAtMost(**reader, limit);
}

std::string text(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += "line " + std::to_string(i * 31) + "\n";
  out.resize(size);
  return out;
}

// Covers both methods, an empty entry, and data descriptors with and without their optional
// signature.
TEST(ZipReader, ReadsStoredDeflatedAndStreamedEntries) {
  const std::vector<fixtureEntry> entries = {
      {.name = "update.json", .data = "{\"v\":1}", .method = zipMethodStored},
      {.name = "TALVEK POS.exe", .data = text(200000)},
      {.name = "_internal/empty.txt", .data = ""},
      {.name = "_internal/streamed.dll", .data = text(70000), .descriptor = true},
      {.name = "_internal/unsigned-descriptor.pyd",
       .data = text(1000),
       .method = zipMethodStored,
       .descriptor = true,
       .descriptorSignature = false},
  };
  // The 9-byte comment moves the end record away from the last 22 bytes, so the backward search
  // has to step to find it.
  const fixture built = buildZip(entries, false, "a comment");
  openedZip z(built.bytes);
  ASSERT_TRUE(z.archive.has_value()) << z.archive.error().text;
  ASSERT_EQ(z.archive->entries().size(), entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zipEntry& entry = z.archive->entries()[i];
    EXPECT_EQ(entry.name, entries[i].name);
    EXPECT_EQ(entry.method, entries[i].method);
    EXPECT_EQ(entry.flags, entries[i].descriptor ? zipFlagDataDescriptor : 0);
    EXPECT_EQ(entry.uncompressedSize, entries[i].data.size());
    EXPECT_EQ(entry.crc32, crc32Update(0, entries[i].data));
    EXPECT_EQ(entry.localHeaderOffset, built.local[i]);
    // Month 1 in bits 5 to 8 and day 1 in the low bits give 32 + 1 = 0x21; the year counts from
    // 1980.
    EXPECT_EQ(entry.modifiedDate, 0x21);
    // Reading to the end also runs the size, CRC and descriptor checks, so a value here means that
    // they passed.
    EXPECT_EQ(readEntry(*z.archive, entry).value(), entries[i].data) << entry.name;
  }
  // Shows that the large entry was really deflated: 200000 bytes must shrink to under 50000.
  EXPECT_LT(z.archive->entries()[1].compressedSize, 200000u / 4);
}

TEST(ZipReader, ResolvesZip64RecordsAndExtraFields) {
  const std::vector<fixtureEntry> entries = {
      {.name = "a.txt", .data = text(3000), .zip64 = true},
      {.name = "b.bin", .data = text(10), .method = zipMethodStored, .zip64 = true},
  };
  // Both ZIP64 forms at once: `true` saturates the end record, while each entry's zip64 flag
  // saturates its central header.
  const fixture built = buildZip(entries, true);
  openedZip z(built.bytes);
  ASSERT_TRUE(z.archive.has_value()) << z.archive.error().text;
  ASSERT_EQ(z.archive->entries().size(), 2u);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const zipEntry& entry = z.archive->entries()[i];
    EXPECT_EQ(entry.uncompressedSize, entries[i].data.size());
    // The 32-bit header field holds 0xFFFFFFFF, so this matches only if the offset came from the
    // extra record.
    EXPECT_EQ(entry.localHeaderOffset, built.local[i]);
    EXPECT_EQ(readEntry(*z.archive, entry).value(), entries[i].data);
  }
  EXPECT_EQ(z.archive->entries()[1].compressedSize, 10u);
}

// Written by Info-ZIP 3.0 with -fz (ZIP64 end records, ZIP64 sizes) and -y (links kept).
TEST(ZipReader, ReadsAnInfoZipArchive) {
  // The test needs this variable to point at the source tree and fails, rather than skips, when it
  // is unset.
  const char* root = std::getenv("TALVEK_SOURCE_DIR");
  ASSERT_NE(root, nullptr);
  std::ifstream file(std::string(root) + "/src/base/testdata/zip_reader_unix_zip64.zip",
                     std::ios::binary);
  std::stringstream bytes;
  bytes << file.rdbuf();
  openedZip z(bytes.str());
  ASSERT_TRUE(z.archive.has_value()) << z.archive.error().text;
  struct row {
    std::string name;
    zipEntryKind kind;
    std::uint32_t permissions;
    std::string content;
  };
  // Rows follow the central directory's order, since they are compared by index. A symlink's
  // content is its target path, read like any other data.
  const row rows[] = {
      {"d/", zipEntryKind::directory, 0755, ""},
      {"d/a.txt", zipEntryKind::regular, 0644, "hello\n"},
      {"d/link", zipEntryKind::symlink, 0777, "a.txt"},
      {"d/b.txt", zipEntryKind::regular, 0755, std::string(200, 'x')},
  };
  ASSERT_EQ(z.archive->entries().size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const zipEntry& entry = z.archive->entries()[i];
    EXPECT_EQ(entry.name, rows[i].name);
    EXPECT_EQ(entry.kind(), rows[i].kind) << entry.name;
    EXPECT_EQ(entry.permissions(), rows[i].permissions) << entry.name;
    EXPECT_EQ(readEntry(*z.archive, entry).value(), rows[i].content) << entry.name;
  }
  // Makes sure that the file exercises inflation as well as stored data.
  EXPECT_EQ(z.archive->entries()[3].method, zipMethodDeflated);
}

TEST(ZipReader, EntryModesFollowTheCreatorHost) {
  // The high byte is the host: 0x13 is 19 (macOS), 0x0B is 11 (NTFS) and 0x0E is 14 (VFAT). The
  // low byte plays no part in the mode.
  constexpr std::uint16_t macCreator = 0x1314, ntfsCreator = 0x0B14, vfatCreator = 0x0E14;
  constexpr std::uint16_t otherCreator = 0x0A14;  // a host whose attributes are not read
  struct row {
    std::uint16_t creator;
    std::uint32_t attributes;
    std::string name;
    zipEntryKind kind;
    std::uint32_t permissions;
  };
  // Some rows separate rules that are easily confused. A DOS entry with a symlink mode in its
  // upper half stays a regular file, because only the low attribute bits count there. A VFAT name
  // ending in '/' without the directory bit is a directory, yet keeps the file default 0666, as
  // permissions ignore the name.
  const row rows[] = {
      {unixCreator, 0100644u << 16, "a", zipEntryKind::regular, 0644},
      {unixCreator, 0104755u << 16, "a", zipEntryKind::regular, 04755},
      {unixCreator, 0u, "a", zipEntryKind::regular, 0},
      {unixCreator, 0u, "a/", zipEntryKind::directory, 0},
      {unixCreator, 040755u << 16, "d", zipEntryKind::directory, 0755},
      {unixCreator, 0120777u << 16, "l", zipEntryKind::symlink, 0777},
      {macCreator, 0120755u << 16, "l", zipEntryKind::symlink, 0755},
      {unixCreator, 010644u << 16, "fifo", zipEntryKind::other, 0644},
      {unixCreator, 020600u << 16, "tty", zipEntryKind::other, 0600},
      {unixCreator, 060600u << 16, "disk", zipEntryKind::other, 0600},
      {unixCreator, 0140755u << 16, "socket", zipEntryKind::other, 0755},
      {dosCreator, 0x10, "d", zipEntryKind::directory, 0777},
      {dosCreator, 0x11, "d", zipEntryKind::directory, 0555},
      {dosCreator, 0x20, "f", zipEntryKind::regular, 0666},
      {dosCreator, 0x01, "f", zipEntryKind::regular, 0444},
      {dosCreator, (0120777u << 16) | 0x20, "f", zipEntryKind::regular, 0666},
      {ntfsCreator, 0x10, "d", zipEntryKind::directory, 0777},
      {vfatCreator, 0x00, "d/", zipEntryKind::directory, 0666},
      {otherCreator, 0120777u << 16, "l", zipEntryKind::regular, 0},
  };
  for (const auto& r : rows) {
    // Mode and permissions depend only on these three members, so no archive is needed.
    zipEntry entry;
    entry.creatorVersion = r.creator;
    entry.externalAttributes = r.attributes;
    entry.name = r.name;
    EXPECT_EQ(entry.kind(), r.kind) << r.creator << " " << std::oct << r.attributes;
    EXPECT_EQ(entry.permissions(), r.permissions) << r.creator << " " << std::oct << r.attributes;
    EXPECT_EQ(entry.isRegular(), r.kind == zipEntryKind::regular);
  }
}

TEST(ZipReader, StructuralFaultsAreErrors) {
  // The length matters for the entry count rows. Each central header takes 46 + 61 = 107 bytes, so
  // the directory has 214, room for 4 minimal headers. A count of 9 is refused at once, while 3
  // passes that check and fails when the third header is read.
  const std::string longName(60, 'n');
  const fixture plain =
      buildZip({{.name = longName + "1", .data = "one"}, {.name = longName + "2", .data = "two"}});
  const fixture wide = buildZip({{.name = "w", .data = "wide", .zip64 = true}}, true);
  // The 20-byte locator directly precedes the end record, and the 56-byte ZIP64 record directly
  // precedes the locator.
  const std::size_t locator = wide.end - 20;
  using edit = std::function<void(std::string&)>;
  struct row {
    const char* what;
    const fixture& base;
    edit change;
    std::string error;
  };
  // End record fields used here: total entries at 10, directory size at 12, offset at 16, comment
  // length at 20. Pointing the locator at `locator - 60` leaves room for a record but misses its
  // signature by 4 bytes. In `wide` the one-letter name puts the extra tag at 47 and its length at
  // 49; a length of 16 covers both sizes but leaves nothing for the offset.
  const row rows[] = {
      {"empty", plain, [](std::string& b) { b.clear(); }, zipNoEndError},
      {"not a zip", plain, [](std::string& b) { b.assign(500, 'z'); }, zipNoEndError},
      {"cut end record", plain, [](std::string& b) { b.pop_back(); }, zipNoEndError},
      {"comment overruns", plain,
       [&](std::string& b) { poke<std::uint16_t>(b, plain.end + 20, 1); }, zipNoEndError},
      {"directory offset", plain,
       [&](std::string& b) { poke<std::uint32_t>(b, plain.end + 16, plain.end + 1); },
       zipDirectoryOutsideError},
      {"directory size", plain,
       [&](std::string& b) { poke<std::uint32_t>(b, plain.end + 12, 0x7FFFFFFF); },
       zipDirectoryOutsideError},
      {"too many entries", plain,
       [&](std::string& b) { poke<std::uint16_t>(b, plain.end + 10, 9); }, zipEntryCountError},
      {"one entry too many", plain,
       [&](std::string& b) { poke<std::uint16_t>(b, plain.end + 10, 3); },
       zipDirectoryTruncatedError},
      {"central signature", plain,
       [&](std::string& b) { poke<std::uint32_t>(b, plain.central[1], zipLocalHeaderSignature); },
       zipCentralHeaderError},
      {"ZIP64 locator", wide, [&](std::string& b) { poke<std::uint64_t>(b, locator + 8, 3); },
       zipEnd64Error},
      {"ZIP64 record", wide,
       [&](std::string& b) { poke<std::uint64_t>(b, locator + 8, locator - 60); }, zipEnd64Error},
      {"ZIP64 extra tag", wide,
       [&](std::string& b) { poke<std::uint16_t>(b, wide.central[0] + 47, 0x5455); },
       zipExtra64Error},
      {"ZIP64 extra short", wide,
       [&](std::string& b) { poke<std::uint16_t>(b, wide.central[0] + 49, 16); }, zipExtra64Error},
  };
  for (const auto& r : rows) {
    // The base is shared between rows, so the edit goes to a copy.
    std::string bytes = r.base.bytes;
    r.change(bytes);
    openedZip z(bytes);
    ASSERT_FALSE(z.archive.has_value()) << r.what;
    EXPECT_EQ(z.archive.error().text, r.error) << r.what;
  }
}

TEST(ZipReader, EntryContentFaultsAreErrors) {
  const std::string content = text(5000);
  const fixture base = buildZip({{.name = "deflated", .data = content},
                                 {.name = "stored", .data = "stored", .method = zipMethodStored},
                                 {.name = "streamed", .data = content, .descriptor = true}});
  const auto& c = base.central;
  // The first entry's data follows the 30-byte header and the 8 letters of its name. Writing 0x07
  // there sets the low three bits, which deflate reads as a final block of the reserved type 3, so
  // inflation must fail at once.
  const std::size_t deflateStart = base.local[0] + 30 + 8;
  // "streamed" is the last entry, so its descriptor ends where the directory begins. The final 12
  // bytes are the CRC and two sizes, which puts the CRC first.
  const std::size_t descriptorCRC = base.central[0] - 12;
  using edit = std::function<void(std::string&)>;
  struct row {
    const char* what;
    std::size_t entry;
    edit change;
    std::string error;
  };
  // Central header fields used here: flags at 8, method at 10, CRC at 16, compressed size at 20,
  // uncompressed size at 24, local offset at 42. For the stored entry only the uncompressed size
  // changes: its 6 bytes run out before 7, and with 5 recorded one byte is left over.
  const row rows[] = {
      {"CRC", 0, [&](std::string& b) { poke<std::uint32_t>(b, c[0] + 16, 1); }, zipChecksumError},
      {"stored CRC", 1, [&](std::string& b) { poke<std::uint32_t>(b, c[1] + 16, 1); },
       zipChecksumError},
      {"descriptor CRC", 2, [&](std::string& b) { poke<std::uint32_t>(b, descriptorCRC, 1); },
       zipChecksumError},
      {"size larger", 0, [&](std::string& b) { poke<std::uint32_t>(b, c[0] + 24, 5001); },
       zipTruncatedError},
      {"size smaller", 0, [&](std::string& b) { poke<std::uint32_t>(b, c[0] + 24, 4999); },
       zipTooLongError},
      {"stored larger", 1, [&](std::string& b) { poke<std::uint32_t>(b, c[1] + 24, 7); },
       zipTruncatedError},
      {"stored smaller", 1, [&](std::string& b) { poke<std::uint32_t>(b, c[1] + 24, 5); },
       zipTooLongError},
      {"compressed cut", 0,
       [&](std::string& b) {
         // The deflate stream loses its last 3 bytes, so the input ends before the stream does.
         poke<std::uint32_t>(b, c[0] + 20, loadLittleEndian<std::uint32_t>(&b[c[0] + 20]) - 3);
       },
       zipTruncatedError},
      {"corrupt data", 0, [&](std::string& b) { b[deflateStart] = '\x07'; }, zipCorruptError},
      {"local signature", 1,
       [&](std::string& b) { poke<std::uint32_t>(b, base.local[1], zipCentralHeaderSignature); },
       zipLocalHeaderError},
      {"local offset", 1, [&](std::string& b) { poke<std::uint32_t>(b, c[1] + 42, 0x10000000); },
       zipLocalHeaderError},
      {"data outside", 1, [&](std::string& b) { poke<std::uint32_t>(b, c[1] + 20, 0x10000000); },
       zipDataOutsideError},
      {"method", 0, [&](std::string& b) { poke<std::uint16_t>(b, c[0] + 10, 12); },
       "zip: unsupported compression method 12"},
      {"encrypted", 1, [&](std::string& b) { poke<std::uint16_t>(b, c[1] + 8, 1); },
       zipEncryptedError},
  };
  for (const auto& r : rows) {
    std::string bytes = base.bytes;
    r.change(bytes);
    openedZip z(bytes);
    // These edits leave the directory readable, so opening has to succeed and the fault must
    // surface on reading the entry.
    ASSERT_TRUE(z.archive.has_value()) << r.what;
    auto data = readEntry(*z.archive, z.archive->entries()[r.entry]);
    ASSERT_FALSE(data.has_value()) << r.what;
    EXPECT_EQ(data.error().text, r.error) << r.what;
  }
}

TEST(ZipReader, ChecksumIsCheckedOnlyAtTheEndOfTheData) {
  const std::string content = text(100000);
  fixture built = buildZip({{.name = "update.json", .data = content}});
  // Flipping one bit guarantees a value that differs from the true CRC.
  poke<std::uint32_t>(built.bytes, built.central[0] + 16, crc32Update(0, content) ^ 1);
  openedZip z(built.bytes);
  ASSERT_TRUE(z.archive.has_value());
  const zipEntry& entry = z.archive->entries()[0];
  // A bounded read that stops short sees the data; reading to the end fails.
  EXPECT_EQ(readEntry(*z.archive, entry, 99999).value(), content.substr(0, 99999));
  // A new reader starts again at the first byte, independent of the bounded read above.
  auto reader = z.archive->openEntry(entry);
  ASSERT_TRUE(reader.has_value());
  std::string seen;
  char chunk[4096];
  result<std::size_t> n;
  while ((n = (*reader)->read(chunk)) && *n > 0) seen.append(chunk, *n);
  // The content arrives in full before the error does, so a consumer must not rely on it until a
  // read has returned 0.
  EXPECT_EQ(seen, content);
  ASSERT_FALSE(n.has_value());
  EXPECT_EQ(n.error().text, zipChecksumError);
  // A further read repeats the error instead of reporting a normal end.
  EXPECT_EQ((*reader)->read(chunk).error().text, zipChecksumError);
}

TEST(ZipReader, RawReadsStayInsideTheArchive) {
  const fixture built = buildZip({{.name = "a", .data = "a"}});
  // The source holds more bytes than the archive is opened with.
  const std::string padded = built.bytes + "trailing";
  memoryReader source(padded);
  auto archive = zipArchive::open(source, built.bytes.size());
  ASSERT_TRUE(archive.has_value()) << archive.error().text;
  char header[30];
  ASSERT_TRUE(archive->readRaw(0, header).has_value());
  EXPECT_EQ(loadLittleEndian<std::uint32_t>(header), zipLocalHeaderSignature);
  char end[22];
  // The end record has no comment, so these 22 bytes finish exactly at the archive's stated size.
  // One byte further on is refused, although the source has more to give.
  EXPECT_TRUE(archive->readRaw(built.end, end).has_value());
  EXPECT_EQ(archive->readRaw(built.end + 1, end).error().text, zipOutsideError);
  // The largest offset would wrap if the length were added to it: 2^64 - 1 + 22 gives 21, which
  // looks valid.
  EXPECT_EQ(archive->readRaw(~std::uint64_t{0}, end).error().text, zipOutsideError);
  // A source shorter than the size given is refused rather than read past.
  memoryReader shorter(std::string_view(built.bytes).substr(0, built.bytes.size() - 1));
  EXPECT_EQ(zipArchive::open(shorter, built.bytes.size()).error().text, zipShortSourceError);
}

}  // namespace
}  // namespace talvek
