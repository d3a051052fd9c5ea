/*
 * Feeds the gzip decoder streams from zlib's encoder and one stored member of 36 bytes, whose
 * known layout lets tests damage or cut it at chosen places. Both gunzip helpers open a reader and
 * collect the output through readAtMost, so an error from open and one from a later read reach a
 * test alike.
 */
#include "base/gzip_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "base/deflate_fixture.h"

namespace talvek {
namespace {

// MAX_WBITS is 15, and adding 16 makes zlib write a gzip wrapper, giving the 31 that deflateBytes
// describes.
std::string gzipMember(std::string_view data, gz_header* header = nullptr) {
  return deflateBytes(data, MAX_WBITS + 16, header);
}

// Hands out its bytes one at a time, so every parser boundary meets a refill.
class trickleReader final : public byteReader {
 public:
  explicit trickleReader(std::string_view bytes) : bytes_(bytes) {}
  result<std::size_t> read(std::span<char> into) override {
    // Zero stands for the end of input, so it is returned only when nothing is left or no room is
    // given.
    if (bytes_.empty() || into.empty()) return std::size_t{0};
    into[0] = bytes_.front();
    bytes_.remove_prefix(1);
    return std::size_t{1};
  }

 private:
  std::string_view bytes_;
};

result<std::string> gunzip(byteReader& source, std::size_t limit = 1 << 24) {
  auto reader = gzipReader::open(source);
  if (!reader) return fail(reader.error());
  return readAtMost(*reader, limit);
}

result<std::string> gunzip(std::string_view bytes) {
  memoryReader source(bytes);
  return gunzip(source);
}

// Written by the gzip tool: FNAME "hello.txt", content "hello\n".
const std::string gzipToolHello(
    "\x1f\x8b\x08\x08\x00\xf1\x53\x65\x00\x03hello.txt\x00"
    "\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00",
    36);

TEST(GzipReader, DecodesMembersAsOneContinuousStream) {
  std::string name = "doc.html", comment = "made by a test", extra = "AB\x02\x00xy";
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.comment = reinterpret_cast<Bytef*>(comment.data());
  header.extra = reinterpret_cast<Bytef*>(extra.data());
  header.extra_len = static_cast<uInt>(extra.size());
  header.hcrc = 1;
  std::string big;
  for (int i = 0; big.size() < 300000; ++i) big += "<p>row " + std::to_string(i * 7919) + "</p>";

  // The empty member adds nothing to the output; a reader that took its zero bytes for the end
  // would lose the text after it.
  const std::string stream =
      gzipToolHello + gzipMember(big, &header) + gzipMember("") + gzipMember("TALVEKDraftSafety");
  const std::string expected = "hello\n" + big + "TALVEKDraftSafety";
  EXPECT_EQ(gunzip(stream).value(), expected);
  trickleReader trickle(stream);
  EXPECT_EQ(gunzip(trickle).value(), expected);
}

TEST(GzipReader, ReadsAtMostTheBound) {
  const std::size_t bound = 2097152;
  for (std::size_t size : {bound - 1, bound, bound + 1}) {
    const std::string compressed = gzipMember(std::string(size, 'x'));
    memoryReader source(compressed);
    auto data = gunzip(source, bound);
    ASSERT_TRUE(data.has_value()) << size;
    // Data past the bound is cut off without an error: bound + 1 bytes still give bound.
    EXPECT_EQ(data->size(), std::min(size, bound));
  }
}

TEST(GzipReader, RefusesWhatIsNotAGzipHeader) {
  std::string badMethod = gzipToolHello;
  // Byte 2 holds the method and byte 3 the flags, where 0x20 is one of the three reserved bits.
  badMethod[2] = 7;
  std::string reservedFlag = gzipToolHello;
  reservedFlag[3] |= 0x20;
  std::string name = "x";
  gz_header header{};
  header.name = reinterpret_cast<Bytef*>(name.data());
  header.hcrc = 1;
  std::string badHeaderCRC = gzipMember("data", &header);
  badHeaderCRC[12] ^= 1;  // the header CRC follows the 10 fixed bytes and "x\0"

  const std::string cases[] = {
      "",
      "<html>not compressed</html>",
      badMethod,
      reservedFlag,
      badHeaderCRC,
      gzipToolHello + "\n",  // trailing bytes after a complete member
      gzipToolHello + "PK\x03\x04",
  };
  for (const auto& input : cases) {
    auto data = gunzip(input);
    ASSERT_FALSE(data.has_value()) << input.size();
    EXPECT_EQ(data.error().text, gzipHeaderError) << input.size();
  }
}

TEST(GzipReader, TruncatedInputFailsWithEndOfData) {
  // A cut at 36 would leave one complete member and succeed, so it is not among the lengths. 38
  // and 45 stop in the second header, and 60 stops 24 bytes into the second member, in its deflate
  // data.
  const std::string whole = gzipToolHello + gzipToolHello;
  // Inside the fixed header, the name, the deflate data, the trailer, the second header.
  for (std::size_t length : {5u, 15u, 24u, 33u, 35u, 38u, 45u, 60u}) {
    auto data = gunzip(whole.substr(0, length));
    ASSERT_FALSE(data.has_value()) << length;
    EXPECT_EQ(data.error().text, gzipEndError) << length;
  }
}

TEST(GzipReader, CorruptDataAndTrailerMismatches) {
  const std::size_t body = 20;  // the deflate data of the tool's member starts here
  std::string badBlockType = gzipToolHello;
  // In binary 111: the low bit marks the last block and the two above it give the type.
  badBlockType[body] = '\x07';  // final block of the reserved type 3
  std::string badCRC = gzipToolHello;
  // The 8 bytes of deflate data end at 28, where the CRC-32 starts; the size follows at 32 and was
  // 6.
  badCRC[28] ^= 0x01;
  std::string badSize = gzipToolHello;
  badSize[32] = 7;

  struct row {
    std::string input;
    const char* error;
  };
  const row rows[] = {
      {badBlockType, gzipCorruptError},
      {badCRC, gzipChecksumError},
      {badSize, gzipChecksumError},
      {gzipToolHello + badCRC, gzipChecksumError},  // in the second member
  };
  for (const auto& r : rows) {
    auto data = gunzip(r.input);
    ASSERT_FALSE(data.has_value()) << r.error;
    EXPECT_EQ(data.error().text, r.error);
  }
}

TEST(GzipReader, ChecksumErrorComesAfterTheDataAndStays) {
  std::string bad = gzipToolHello;
  bad[28] ^= 0x01;
  memoryReader source(bad);
  auto reader = gzipReader::open(source);
  ASSERT_TRUE(reader.has_value());
  char buffer[64];
  // The checksum can only be judged once the data is out, so the caller gets all six bytes before
  // the error.
  auto n = reader->read(buffer);
  ASSERT_TRUE(n.has_value());
  EXPECT_EQ(std::string(buffer, *n), "hello\n");
  // The second pass shows that the failure is remembered, since the trailer has been consumed by
  // then.
  for (int i = 0; i < 2; ++i) {
    auto again = reader->read(buffer);
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error().text, gzipChecksumError);
  }
}

TEST(GzipReader, SourceErrorsPassThroughUnchanged) {
  class failingReader final : public byteReader {
    result<std::size_t> read(std::span<char>) override { return fail("Disk read failed.", 23); }
  } source;
  auto data = gunzip(source);
  ASSERT_FALSE(data.has_value());
  // Comparing whole errors covers the code 23 as well as the text.
  EXPECT_EQ(data.error(), (error{"Disk read failed.", 23}));
}

}  // namespace
}  // namespace talvek
