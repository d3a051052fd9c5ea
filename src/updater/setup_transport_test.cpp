/*
 * Builds ZIP archives by hand, breaks one detail at a time and compares the error text that the
 * transport functions return, with an empty text standing for acceptance. The setupZip builder
 * feeds a table of edits for archive layout, and a second table overwrites bytes of a finished
 * archive where the builder has no setting. These archive tests go through check, which also opens
 * an accepted entry and reads it back. The later tests go through verify with sample setups and a
 * sink that keeps what it is given or fails at a chosen size. Nothing is shared between tests
 * except constants and helpers.
 */
#include "updater/setup_transport.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "base/buffered_reader.h"
#include "base/digest.h"
#include "base/zip_fixture.h"
#include "updater/setup_sample_fixture.h"

namespace talvek {
namespace {

using zipFixture::put;

// One setup entry laid out by hand, with every part the checks look at adjustable.
struct setupZip {
  std::string name = "TALVEK POS Setup.exe";
  // 5010 bytes, mostly one repeated letter, so that deflating them gives a compressed size well
  // apart from the uncompressed one and a mix-up of the two would show.
  std::string data = std::string(5000, 'S') + "Inno Setup";
  std::uint16_t method = zipMethodDeflated;
  std::uint16_t flags = 0;
  // The high 16 bits hold a Unix file mode, here a regular file. The folder and link rows change
  // only this mode.
  std::uint32_t attributes = 0100644u << 16;
  std::string localExtra;
  std::string centralExtra;
  std::string centralComment;
  std::size_t descriptor = 0;   // 0, 12, 16 (with signature) or any other gap
  // Takes effect only when flags has the data descriptor bit, because build looks at that bit and
  // not at the descriptor size.
  bool zeroLocalFields = true;  // with a descriptor, the local CRC and sizes are 0
  std::string spare;            // bytes between the entry and the central directory
  std::string comment;
  std::string trailing;  // bytes after the end record
  std::optional<std::uint32_t> localCRC;

  // Negative window bits make zlib write raw deflate data without its own header, which is what
  // ZIP entries hold. Any other method leaves the data as they are, so the bzip2 row carries only
  // the label of that method.
  std::string stored() const {
    return method == zipMethodDeflated ? deflateBytes(data, -MAX_WBITS) : data;
  }

  // Writes the parts in file order, little-endian. Lengths and offsets are taken from the real
  // parts, so a changed name, extra field or comment still gives a consistent archive unless a
  // member asks for a disagreement.
  std::string build() const {
    const std::string content = stored();
    // ZIP checksums cover the uncompressed data, so this is taken from data and not from content.
    const std::uint32_t crc = crc32Update(0, data);
    // The flag and the descriptor bytes are set independently, which lets a row write a descriptor
    // without announcing it.
    const bool streamed = flags & zipFlagDataDescriptor;
    const bool zeros = streamed && zeroLocalFields;
    std::string out;
    put<std::uint32_t>(out, zipLocalHeaderSignature);
    put<std::uint16_t>(out, 20);
    put(out, flags);
    put(out, method);
    put<std::uint32_t>(out, 0x00210000);
    put<std::uint32_t>(out, localCRC.value_or(zeros ? 0 : crc));
    put<std::uint32_t>(out, zeros ? 0 : content.size());
    put<std::uint32_t>(out, zeros ? 0 : data.size());
    put<std::uint16_t>(out, name.size());
    put<std::uint16_t>(out, localExtra.size());
    out += name + localExtra + content;
    // A size of 16 is the 4-byte signature followed by the 12 bytes of CRC and two sizes; a size
    // of 12 leaves the signature out.
    if (descriptor == 16) put<std::uint32_t>(out, zipDataDescriptorSignature);
    if (descriptor >= 12) {
      put<std::uint32_t>(out, crc);
      put<std::uint32_t>(out, content.size());
      put<std::uint32_t>(out, data.size());
      out += std::string(descriptor > 16 ? descriptor - 16 : 0, '\0');
    }
    out += spare;
    // Measured after the spare bytes, so the end record still points at the real directory and the
    // gap itself is the only thing out of place.
    const std::size_t directory = out.size();
    put<std::uint32_t>(out, zipCentralHeaderSignature);
    put<std::uint16_t>(out, 0x0314);
    put<std::uint16_t>(out, 20);
    put(out, flags);
    put(out, method);
    put<std::uint32_t>(out, 0x00210000);
    put<std::uint32_t>(out, crc);
    put<std::uint32_t>(out, content.size());
    put<std::uint32_t>(out, data.size());
    put<std::uint16_t>(out, name.size());
    put<std::uint16_t>(out, centralExtra.size());
    put<std::uint16_t>(out, centralComment.size());
    put<std::uint32_t>(out, 0);  // disk number, internal attributes
    put(out, attributes);
    // The offset of the local header, which is 0 because the entry opens the archive.
    put<std::uint32_t>(out, 0);
    out += name + centralExtra + centralComment;
    const std::size_t directorySize = out.size() - directory;
    put<std::uint32_t>(out, zipEndSignature);
    put<std::uint32_t>(out, 0);
    put<std::uint16_t>(out, 1);
    put<std::uint16_t>(out, 1);
    put<std::uint32_t>(out, directorySize);
    put<std::uint32_t>(out, directory);
    // Counts the comment but not the trailing bytes, so with any of those the end record no longer
    // reaches the end of the transport.
    put<std::uint16_t>(out, comment.size());
    return out + comment + trailing;
  }
};

// A record is a 2-byte tag, a 2-byte body length and the body, so it takes 4 bytes more than its
// body.
std::string extraRecord(std::uint16_t tag, const std::string& body) {
  std::string out;
  put(out, tag);
  put<std::uint16_t>(out, body.size());
  return out + body;
}

// Checks bytes as the transport of a release whose setup is setupSize bytes.
std::string check(const std::string& bytes, std::int64_t setupSize) {
  // Declared before the entry because the archive inside the entry reads through it and must be
  // destroyed first.
  memoryReader reader(bytes);
  releaseInfo release{.format = "inno-setup-zip",
                      .setupBytes = setupSize,
                      .bytes = static_cast<std::int64_t>(bytes.size())};
  auto entry = setupArchiveEntry(reader, release);
  // The refusal text goes back without a prefix, while failures after acceptance get "open: " or
  // "read: ", so a table row cannot confuse the two.
  if (!entry) return entry.error().text;
  EXPECT_EQ(entry->entry.uncompressedSize, std::uint64_t(setupSize));
  auto content = entry->archive.openEntry(entry->entry);
  if (!content) return "open: " + content.error().text;
  // Asks for one byte more than the setup should have, so content that is too long also gives a
  // wrong count.
  auto read = readAtMost(**content, std::size_t(setupSize) + 1);
  if (!read) return "read: " + read.error().text;
  return read->size() == std::size_t(setupSize) ? "" : "short";
}

// Takes the release's setup size from the data, so the size rule holds and a row meets only the
// rule it changes.
std::string check(const setupZip& zip) { return check(zip.build(), std::int64_t(zip.data.size())); }

struct row {
  const char* what;
  std::function<void(setupZip&)> change;
  const char* error;  // "" when accepted
};

// Each row edits a fresh default archive, so rows do not affect one another. A mismatch is
// reported under the row's name and the remaining rows still run.
void runTable(std::initializer_list<row> rows) {
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    setupZip zip;
    r.change(zip);
    EXPECT_EQ(check(zip), r.error);
  }
}

// Shared by many of the entry rules, so this text alone does not tell which of them refused a row.
constexpr char unsafe[] = "Unsafe or unsupported setup ZIP entry.";

// The length rows sit on both sides of setupEntryNameLimit: 236 letters and ".exe" make 240 bytes
// and pass, 237 make 241 and fail. Device names count in either case and up to the first dot, so
// "lpt9.setup.exe" is refused, while "COM10.exe" and "console.exe" merely begin like one and pass.
TEST(SetupArchiveEntry, EntryRules) {
  runTable({
      {"deflated", [](setupZip&) {}, ""},
      {"stored", [](setupZip& z) { z.method = zipMethodStored; }, ""},
      {"upper-case extension", [](setupZip& z) { z.name = "setup.EXE"; }, ""},
      {"UTF-8 name flag", [](setupZip& z) { z.flags = 0x0800; }, ""},
      {"folder attributes", [](setupZip& z) { z.attributes = 040755u << 16; }, unsafe},
      {"link attributes", [](setupZip& z) { z.attributes = 0120777u << 16; }, unsafe},
      {"slash", [](setupZip& z) { z.name = "bin/setup.exe"; }, unsafe},
      {"backslash", [](setupZip& z) { z.name = "bin\\setup.exe"; }, unsafe},
      {"colon", [](setupZip& z) { z.name = "c:setup.exe"; }, unsafe},
      {"asterisk", [](setupZip& z) { z.name = "set*up.exe"; }, unsafe},
      {"241 bytes", [](setupZip& z) { z.name = std::string(237, 'a') + ".exe"; }, unsafe},
      {"240 bytes", [](setupZip& z) { z.name = std::string(236, 'a') + ".exe"; }, ""},
      {"no extension", [](setupZip& z) { z.name = "setup"; }, unsafe},
      {"other extension", [](setupZip& z) { z.name = "setup.exe.zip"; }, unsafe},
      {"trailing space", [](setupZip& z) { z.name = "setup.exe "; }, unsafe},
      {"trailing dot", [](setupZip& z) { z.name = "setup.exe."; }, unsafe},
      {"encrypted", [](setupZip& z) { z.flags = zipFlagEncrypted; }, unsafe},
      {"flag bit 4", [](setupZip& z) { z.flags = 0x0010; }, unsafe},
      {"bzip2", [](setupZip& z) { z.method = 12; }, unsafe},
      {"control character", [](setupZip& z) { z.name = "set\x01up.exe"; },
       "Invalid setup ZIP filename."},
      {"COM1", [](setupZip& z) { z.name = "COM1.exe"; }, "Reserved setup ZIP filename."},
      {"nul", [](setupZip& z) { z.name = "nul.exe"; }, "Reserved setup ZIP filename."},
      {"lpt9 with two dots", [](setupZip& z) { z.name = "lpt9.setup.exe"; },
       "Reserved setup ZIP filename."},
      {"clock$", [](setupZip& z) { z.name = "clock$.exe"; }, "Reserved setup ZIP filename."},
      {"COM0", [](setupZip& z) { z.name = "COM0.exe"; }, ""},
      {"COM10", [](setupZip& z) { z.name = "COM10.exe"; }, ""},
      {"console", [](setupZip& z) { z.name = "console.exe"; }, ""},
  });
}

TEST(SetupArchiveEntry, SizesAgainstTheRelease) {
  setupZip zip;
  const std::string bytes = zip.build();
  const std::int64_t size = std::int64_t(zip.data.size());
  EXPECT_EQ(check(bytes, size), "");
  // The data are 5010 bytes, so releases naming 5011 and 5009 are both refused: the size must
  // match exactly, not just stay within a limit.
  EXPECT_EQ(check(bytes, size + 1), unsafe);
  EXPECT_EQ(check(bytes, size - 1), unsafe);
  // An empty setup: a compressed size of 0 is never accepted.
  setupZip empty;
  empty.data = "";
  // Stored, because deflating nothing still produces a few bytes and the compressed size would not
  // be 0.
  empty.method = zipMethodStored;
  EXPECT_EQ(check(empty), unsafe);
}

TEST(SetupArchiveEntry, LayoutRules) {
  // Extra fields that cannot be walked to their end get the same text as ZIP64 and AES records.
  // The cut record has 3 bytes, less than its 4-byte head; the overlong one announces 5 body bytes
  // but only 3 remain after the cut to 7.
  runTable({
      {"a comment", [](setupZip& z) { z.comment = "made for the till"; }, ""},
      {"a trailing byte", [](setupZip& z) { z.trailing = "x"; }, "Invalid setup ZIP directory."},
      {"4 spare bytes", [](setupZip& z) { z.spare = "abcd"; }, "Unexpected setup ZIP bytes."},
      {"signed descriptor",
       [](setupZip& z) {
         z.flags = zipFlagDataDescriptor;
         z.descriptor = 16;
       },
       ""},
      {"unsigned descriptor",
       [](setupZip& z) {
         z.flags = zipFlagDataDescriptor;
         z.descriptor = 12;
       },
       ""},
      {"descriptor and local sizes",
       [](setupZip& z) {
         z.flags = zipFlagDataDescriptor;
         z.descriptor = 16;
         // Local sizes that are filled in despite the flag are accepted when they agree with the
         // directory.
         z.zeroLocalFields = false;
       },
       ""},
      {"20-byte descriptor gap",
       [](setupZip& z) {
         z.flags = zipFlagDataDescriptor;
         z.descriptor = 20;
       },
       "Invalid setup ZIP descriptor."},
      {"descriptor without its flag", [](setupZip& z) { z.descriptor = 16; },
       "Unexpected setup ZIP bytes."},
      {"unsigned 16-byte descriptor",
       [](setupZip& z) {
         z.flags = zipFlagDataDescriptor;
         // 12 descriptor bytes and 4 spare ones fill a 16-byte gap. The length is allowed, but the
         // gap does not start with the descriptor signature.
         z.descriptor = 12;
         z.spare = "abcd";
       },
       "Invalid setup ZIP descriptor."},
      {"another local CRC", [](setupZip& z) { z.localCRC = 0x1234; }, "Setup ZIP sizes disagree."},
      {"ZIP64 central record",
       [](setupZip& z) { z.centralExtra = extraRecord(0x0001, std::string(8, '\0')); },
       "ZIP64 setup transports are not supported."},
      {"AES local record",
       [](setupZip& z) { z.localExtra = extraRecord(0x9901, std::string(7, '\0')); },
       "ZIP64 setup transports are not supported."},
      {"cut extra record", [](setupZip& z) { z.localExtra = "\x55\x54\x05"; },
       "ZIP64 setup transports are not supported."},
      {"extra record longer than the field",
       [](setupZip& z) { z.localExtra = extraRecord(0x5455, "12345").substr(0, 7); },
       "ZIP64 setup transports are not supported."},
      {"timestamp records",
       [](setupZip& z) {
         // Well-formed records with a harmless tag, 9 bytes each, show that extra fields as such
         // are not refused.
         z.localExtra = extraRecord(0x5455, std::string(5, '\1'));
         z.centralExtra = extraRecord(0x5455, std::string(5, '\1'));
       },
       ""},
  });
}

// Edits of a built transport that the writer above cannot express.
TEST(SetupArchiveEntry, RawFieldRules) {
  setupZip zip;
  zip.comment = "c";
  const std::string good = zip.build();
  const std::int64_t setupSize = std::int64_t(zip.data.size());
  // The end record is 22 bytes and the comment 1 byte, so this is where the record starts. The
  // directory's offset stands 16 bytes into it.
  const std::size_t end = good.size() - 22 - 1;
  const std::size_t directory = loadLittleEndian<std::uint32_t>(good.data() + end + 16);
  // Changes a copy, leaving the good archive for the next edit. The type of the value decides how
  // many bytes are overwritten, which is why the calls below spell out integer types.
  auto edited = [&](std::size_t offset, auto value) {
    std::string bytes = good;
    zipFixture::poke(bytes, offset, value);
    return bytes;
  };
  struct edit {
    const char* what;
    std::string bytes;
    std::string error;
  } edits[] = {
      {"another local signature", edited(0, std::uint32_t{0x04034B51}),
       "Invalid setup local ZIP header."},
      {"other local flags", edited(6, std::uint16_t{0x0002}), "Invalid setup local ZIP header."},
      {"other local method", edited(8, std::uint16_t{0}), "Invalid setup local ZIP header."},
      {"other local name", edited(30, std::uint8_t{'t'}), "Setup ZIP names or sizes disagree."},
      {"other local size", edited(22, std::uint32_t{1}), "Setup ZIP sizes disagree."},
      {"central header offset not 0", edited(directory + 42, std::uint32_t{1}),
       "Invalid setup ZIP offsets."},
      {"disk number start not 0", edited(directory + 34, std::uint16_t{1}),
       "Invalid setup ZIP offsets."},
      {"disk number", edited(end + 4, std::uint16_t{1}), "Invalid setup ZIP directory."},
  };
  for (const auto& e : edits) {
    SCOPED_TRACE(e.what);
    // Compares only as many characters as expected, so an error may carry more detail after the
    // fixed text.
    EXPECT_EQ(check(e.bytes, setupSize).substr(0, e.error.size()), e.error);
  }
}

TEST(SetupArchiveEntry, TheDirectoryMustLieInTheLast131072Bytes) {
  setupZip zip;
  // 46 + 20 + 65535 bytes of central header, the end record and its 65449-byte comment:
  // the directory starts exactly 131072 bytes before the end.
  zip.name = std::string(16, 's') + ".exe";
  // The 4-byte head and 65531 body bytes fill the extra field to 65535, the most its 16-bit length
  // can hold.
  zip.centralExtra = extraRecord(0x5455, std::string(65531, '\0'));
  zip.comment = std::string(65449, 'c');
  EXPECT_EQ(check(zip), "");
  // One more byte puts the directory 131073 bytes before the end, outside the tail that is read.
  // The comment length still fits its 16-bit field, so only the distance has changed.
  zip.comment += "c";
  EXPECT_EQ(check(zip), "Invalid setup ZIP offsets.");
}

// The sink of the tests: keeps what it is given, or fails after `failAfter` bytes.
class keptBytes final : public setupSink {
 public:
  status write(std::string_view bytes) override {
    // Tested before anything is kept, so a refused write leaves neither part of its bytes nor a
    // count behind.
    if (kept.size() + bytes.size() > failAfter) return fail("disk full", 28);
    kept += bytes;
    ++writes;
    return {};
  }
  std::string kept;
  std::size_t writes = 0;
  std::size_t failAfter = std::string::npos;
};

std::string zipOf(const std::string& setup, std::uint16_t method = zipMethodDeflated) {
  setupZip zip;
  zip.data = setup;
  zip.method = method;
  return zip.build();
}

// Gives an empty text on success. Without a sink the transport is still read and checked in full.
std::string verify(const std::string& transport, const releaseInfo& release,
                   keptBytes* sink = nullptr) {
  memoryReader reader(transport);
  auto verified = verifySetupTransport(reader, release, sink);
  return verified ? "" : verified.error().text;
}

TEST(VerifySetupTransport, StreamsTheSignedSetupOfEitherFormat) {
  // An overlay past the 2 MiB prefix, as an installer's appended data.
  const std::string setup = readSetupSample("gui-x86") + std::string(3 << 20, '\x5A');
  keptBytes plain;
  EXPECT_EQ(verify(setup, signedSetupRelease("inno-setup", setup, setup), &plain), "");
  EXPECT_EQ(plain.kept, setup);
  // Rounds up: a setup of 131073 bytes would need 2 writes. The count shows that the sink gets
  // full chunks with a single shorter one at most.
  EXPECT_EQ(plain.writes, (setup.size() + setupReadChunk - 1) / setupReadChunk);
  const std::string zip = zipOf(setup);
  keptBytes zipped;
  EXPECT_EQ(verify(zip, signedSetupRelease("inno-setup-zip", setup, zip), &zipped), "");
  EXPECT_EQ(zipped.kept, setup);
  EXPECT_EQ(verify(zip, signedSetupRelease("inno-setup-zip", setup, zip)), "");  // no sink
}

TEST(VerifySetupTransport, Refusals) {
  const std::string setup = readSetupSample("gui-x64");
  const std::string zip = zipOf(setup);
  const std::string unsigned_ = readSetupSample("no-signature");
  std::string corrupt = zipOf(setup, zipMethodStored);
  // Storing the setup leaves its bytes readable in the archive, so they can be found and one bit
  // flipped. Sizes, layout and recorded CRCs stay as they were, and the damage shows only when the
  // entry is read.
  corrupt[corrupt.find(setup.substr(0, 64)) + 40] ^= 1;  // a CRC mismatch
  struct testCase {
    const char* what;
    std::string transport;
    releaseInfo release;
    std::string error;  // the start of the error text
  } cases[] = {
      {"an update package format", setup,
       [&] {
         auto r = signedSetupRelease("inno-setup", setup, setup);
         r.format = "";
         return r;
       }(),
       "Invalid signed setup metadata."},
      {"setup fields unlike the download's", setup,
       [&] {
         auto r = signedSetupRelease("inno-setup", setup, setup);
         // In the plain format the transport is the setup, so its two sizes must be equal and a
         // difference is refused as bad metadata.
         r.setupBytes -= 1;
         return r;
       }(),
       "Invalid signed setup metadata."},
      {"another version", setup, signedSetupRelease("inno-setup", setup, setup, "6.6.1"),
       "The setup identifies a different POS version."},
      {"another digest", setup,
       [&] {
         auto r = signedSetupRelease("inno-setup", setup, setup);
         // Both digests change together so that the metadata still agree and the refusal comes
         // from hashing the setup.
         r.setupSHA256 = r.sha256 = sha256Hex("other");
         return r;
       }(),
       "The setup failed its signed size or hash check."},
      {"one byte fewer than signed", setup.substr(0, setup.size() - 1),
       signedSetupRelease("inno-setup", setup, setup),
       "The setup failed its signed size or hash check."},
      {"no Inno Setup signature", unsigned_, signedSetupRelease("inno-setup", unsigned_, unsigned_),
       "Invalid TALVEK POS setup: "},
      {"a zipped setup of another size", zip,
       [&] {
         auto r = signedSetupRelease("inno-setup-zip", setup, zip);
         r.setupBytes += 1;
         return r;
       }(),
       unsafe},
      {"a zipped setup whose data fail the CRC", corrupt,
       signedSetupRelease("inno-setup-zip", setup, corrupt), "zip: checksum error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string error = verify(c.transport, c.release);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    // Every text starts with an empty one, so a case without an expected error would pass whatever
    // happened.
    EXPECT_FALSE(c.error.empty());
  }
}

TEST(VerifySetupTransport, ASinkErrorPassesThrough) {
  const std::string setup = readSetupSample("gui-x86") + std::string(400000, 'x');
  keptBytes sink;
  // The first chunk brings the sink to 131072 bytes; the second would bring it to 262144, above
  // this limit, and fails.
  sink.failAfter = 200000;
  memoryReader reader(setup);
  auto verified =
      verifySetupTransport(reader, signedSetupRelease("inno-setup", setup, setup), &sink);
  ASSERT_FALSE(verified);
  // Compares the code as well as the text, so wrapping or replacing the sink's error would be
  // noticed.
  EXPECT_EQ(verified.error(), (error{"disk full", 28}));
  EXPECT_EQ(sink.kept.size(), setupReadChunk);
}

}  // namespace
}  // namespace talvek
