/*
 * Tests the PNG header check and the full decoder on small images assembled in memory. The
 * builders stack up: raw bytes and big-endian numbers go into chunks with a length and a CRC, and
 * these are joined between the signature and IEND. Tests of valid images compare the premultiplied
 * 16-bit pixels with expected values. Tests of refusals damage a good image or build one with a
 * wrong part, and check that an error comes back.
 */
#include "platform/png_image.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

namespace talvek {

// GoogleTest finds this by argument-dependent lookup, so it must stand in pixel64's own namespace
// and not in the unnamed one below. It prints in hex, like the expected values, and then sets the
// stream back to decimal.
void PrintTo(const pixel64& p, std::ostream* out) {
  *out << std::hex << "{" << p.r << ", " << p.g << ", " << p.b << ", " << p.a << "}" << std::dec;
}

namespace {

// PNGs are built here from their chunks, so each case shows its exact samples.

std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// Most significant byte first, as PNG stores its numbers: 300 gives the bytes 0, 0, 1, 44.
std::string be32(std::uint32_t v) {
  return bytes({int(v >> 24), int(v >> 16 & 255), int(v >> 8 & 255), int(v & 255)});
}

// The CRC covers the type and the data but not the length in front of them.
std::string chunk(std::string_view type, std::string_view data) {
  std::string body = std::string(type) + std::string(data);
  auto crc = crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size());
  return be32(data.size()) + body + be32(crc);
}

// The three zeros are the compression method, the filter method and no interlacing. Tests that
// need other values there build the chunk by hand.
std::string ihdr(std::uint32_t width, std::uint32_t height, int depth, int colour) {
  return chunk("IHDR", be32(width) + be32(height) + bytes({depth, colour, 0, 0, 0}));
}

// Scanlines without filtering: each row gets the filter byte 0.
std::string idat(const std::vector<std::string>& rows) {
  std::string raw;
  // A char plus a string puts the zero byte in front of the row.
  for (const auto& row : rows) raw += '\0' + row;
  // compressBound gives the worst case. compress() then sets size to the bytes really used, and
  // the string is cut to that so no stray zeros end up in the chunk.
  uLongf size = compressBound(raw.size());
  std::string packed(size, '\0');
  compress(reinterpret_cast<Bytef*>(packed.data()), &size,
           reinterpret_cast<const Bytef*>(raw.data()), raw.size());
  packed.resize(size);
  return chunk("IDAT", packed);
}

const std::string signature = "\x89PNG\r\n\x1a\n";
// 12 bytes: a length of 0, the type and the CRC. The damage test uses this size to find where IDAT
// ends.
const std::string iend = chunk("IEND", "");

// extra: the chunks between IHDR and IDAT (PLTE, tRNS, gAMA).
std::string png(std::uint32_t width, int depth, int colour, const std::vector<std::string>& rows,
                const std::string& extra = "") {
  // The height is the number of rows, so an image whose header disagrees with its data has to be
  // put together without this helper.
  return signature + ihdr(width, rows.size(), depth, colour) + extra + idat(rows) + iend;
}

// The height is not stored; it follows from the number of expected pixels divided by width.
struct decodeCase {
  const char* name;
  std::string image;
  std::uint32_t width;
  std::vector<pixel64> expected;
};

// The first pixel shows the arithmetic: red 200 with alpha 128 gives 200 * 257 * 128 / 255 =
// 25800, which is 0x64c8, and the alpha becomes 128 * 257 = 0x8080. Smaller samples are widened by
// repeating their bits, so the 2-bit grey 1 becomes 0x5555.
TEST(PNGDecode, EveryColourTypeGivesPremultiplied16BitValues) {
  // In the 16-bit tRNS case the samples 0x1234 and 0x1235 differ only in their low byte, so a
  // decoder comparing 8-bit values would make both transparent. Palette entries beyond the end of
  // a short tRNS are opaque.
  const decodeCase cases[] = {
      {"RGBA 8-bit, partial alpha",
       png(5, 8, 6, {bytes({200, 100, 50,  128, 255, 255, 255, 1,   10,  20,
                            30,  0,   255, 0,   7,   255, 1,   254, 128, 254})}),
       5,
       {{0x64c8, 0x3264, 0x1932, 0x8080},
        {0x101, 0x101, 0x101, 0x101},
        {0, 0, 0, 0},
        {0xffff, 0, 0x707, 0xffff},
        {0xff, 0xfdfe, 0x7ffe, 0xfefe}}},
      {"RGBA 16-bit",
       png(3, 16, 6, {bytes({0x12, 0x34, 0xff, 0xff, 0x80, 0x00, 0x80, 0x00,  //
                             0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00, 0x01,  //
                             0xff, 0xfe, 0x00, 0x01, 0x7f, 0xff, 0xff, 0xfe})}),
       3,
       {{0x91a, 0x8000, 0x4000, 0x8000}, {1, 1, 1, 1}, {0xfffd, 0, 0x7ffe, 0xfffe}}},
      {"grey 8-bit",
       png(2, 8, 0, {bytes({0x00, 0x80})}),
       2,
       {{0, 0, 0, 0xffff}, {0x8080, 0x8080, 0x8080, 0xffff}}},
      {"grey 2-bit",
       png(4, 2, 0, {bytes({0b00'01'10'11})}),
       4,
       {{0, 0, 0, 0xffff},
        {0x5555, 0x5555, 0x5555, 0xffff},
        {0xaaaa, 0xaaaa, 0xaaaa, 0xffff},
        {0xffff, 0xffff, 0xffff, 0xffff}}},
      {"grey 16-bit", png(1, 16, 0, {bytes({0x12, 0x34})}), 1, {{0x1234, 0x1234, 0x1234, 0xffff}}},
      {"grey 16-bit with tRNS",
       png(2, 16, 0, {bytes({0x12, 0x34, 0x12, 0x35})}, chunk("tRNS", bytes({0x12, 0x34}))),
       2,
       {{0, 0, 0, 0}, {0x1235, 0x1235, 0x1235, 0xffff}}},
      {"RGB 16-bit",
       png(1, 16, 2, {bytes({0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc})}),
       1,
       {{0x1234, 0x5678, 0x9abc, 0xffff}}},
      {"grey 8-bit with tRNS",
       png(2, 8, 0, {bytes({0x80, 0x81})}, chunk("tRNS", bytes({0, 0x80}))),
       2,
       {{0, 0, 0, 0}, {0x8181, 0x8181, 0x8181, 0xffff}}},
      {"grey+alpha 8-bit", png(1, 8, 4, {bytes({100, 50})}), 1, {{0x13af, 0x13af, 0x13af, 0x3232}}},
      {"palette 2-bit with a short tRNS",
       png(3, 2, 3, {bytes({0b00'01'10'00})},
           chunk("PLTE", bytes({0x80, 0x40, 0xff, 1, 2, 3, 10, 20, 30})) +
               chunk("tRNS", bytes({128, 0}))),
       3,
       {{0x4080, 0x2040, 0x8080, 0x8080}, {0, 0, 0, 0}, {0x0a0a, 0x1414, 0x1e1e, 0xffff}}},
      {"RGB 8-bit with tRNS",
       png(2, 8, 2, {bytes({1, 2, 3, 1, 2, 4})}, chunk("tRNS", bytes({0, 1, 0, 2, 0, 3}))),
       2,
       {{0, 0, 0, 0}, {0x101, 0x202, 0x404, 0xffff}}},
      // A decoder applying the gamma or the significant bits would change these samples.
      {"RGB 8-bit with gAMA 1.0 and sBIT 4",
       png(1, 8, 2, {bytes({0x80, 0x47, 0x20})},
           chunk("gAMA", be32(100000)) + chunk("sBIT", bytes({4, 4, 4}))),
       1,
       {{0x8080, 0x4747, 0x2020, 0xffff}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto image = decodePNG(c.image);
    // A failed decode ends the whole test here, because the lines below read the image.
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->width, c.width);
    EXPECT_EQ(image->height, c.expected.size() / c.width);
    EXPECT_EQ(image->pixels, c.expected);
  }
}

// Every (sample, alpha) pair of 8-bit RGBA against r = R * 0x101 * A / 0xff; the pixel at
// (x, y) is (x, 255 - x, y, y), so this also checks that rows come top to bottom.
TEST(PNGDecode, EveryEightBitPairMatchesTheFormula) {
  std::vector<std::string> rows;
  for (int y = 0; y < 256; ++y) {
    std::string row;
    for (int x = 0; x < 256; ++x) row += bytes({x, 255 - x, y, y});
    rows.push_back(row);
  }
  auto image = decodePNG(png(256, 8, 6, rows));
  ASSERT_TRUE(image) << image.error().text;
  ASSERT_EQ(image->pixels.size(), 256u * 256u);
  auto expect = [](std::uint32_t sample, std::uint32_t alpha) {
    // The largest product, 255 * 257 * 255 = 16711425, fits in 32 bits and gives 65535.
    return static_cast<std::uint16_t>(sample * 0x101 * alpha / 0xff);
  };
  int wrong = 0;
  for (std::uint32_t y = 0; y < 256; ++y) {
    for (std::uint32_t x = 0; x < 256; ++x) {
      pixel64 want{expect(x, y), expect(255 - x, y), expect(y, y),
                   static_cast<std::uint16_t>(y * 0x101)};
      // The counter rises only for a wrong pixel, and only the first five are reported one by one,
      // so a general fault does not print 65536 messages. The final check still shows the total.
      if (image->at(x, y) != want && ++wrong <= 5) ADD_FAILURE() << "pixel " << x << "," << y;
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST(PNGHeader, ReadsTheHeaderWithoutTheImageData) {
  // The IDAT chunk has a correct CRC but its content is not a zlib stream, so the header is
  // accepted and only decoding can fail.
  std::string broken = signature + ihdr(7, 3, 8, 3) + chunk("IDAT", "not deflate data") + iend;
  auto header = pngHeader(broken);
  ASSERT_TRUE(header) << header.error().text;
  EXPECT_EQ(header->width, 7u);
  EXPECT_EQ(header->height, 3u);
  EXPECT_EQ(header->bitDepth, 8);
  EXPECT_EQ(header->colourType, 3);
  EXPECT_FALSE(decodePNG(broken));
}

TEST(PNGHeader, RefusesWhatIsNotAPNGHeader) {
  std::string good = png(2, 8, 0, {bytes({1, 2})});
  std::string badCRC = good;
  // In front of it come 8 bytes of signature, 4 of length, 4 of type and 13 of fields, 29 in all.
  badCRC[29] ^= 1;  // first byte of the IHDR checksum
  struct refusal {
    const char* name;
    std::string bytes;
  };
  // The headers built with a wrong field carry a correct CRC, so it is the field that gets them
  // refused and not the checksum. They need no image data, since the header is checked first.
  const refusal cases[] = {
      {"empty", ""},
      {"GIF", "GIF89a"},
      {"cut in the signature", good.substr(0, 5)},
      {"signature alone", signature},
      {"cut in IHDR", good.substr(0, 20)},
      {"IHDR checksum", badCRC},
      {"zero width", signature + ihdr(0, 1, 8, 0) + iend},
      {"width above 2^31 - 1", signature + ihdr(0x80000000u, 1, 8, 0) + iend},
      {"grey of bit depth 3", signature + ihdr(1, 1, 3, 0) + iend},
      {"16-bit palette", signature + ihdr(1, 1, 16, 3) + iend},
      {"colour type 5", signature + ihdr(1, 1, 8, 5) + iend},
      {"interlace method 2",
       signature + chunk("IHDR", be32(1) + be32(1) + bytes({8, 0, 0, 0, 2})) + iend},
      {"compression method 1",
       signature + chunk("IHDR", be32(1) + be32(1) + bytes({8, 0, 1, 0, 0})) + iend},
      {"IHDR of 12 bytes",
       signature + chunk("IHDR", be32(1) + be32(1) + bytes({8, 0, 0, 0})) + iend},
      {"another chunk first", signature + iend + ihdr(1, 1, 8, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto header = pngHeader(c.bytes);
    // The message is evaluated only when the check fails, which is when there is a header to read.
    EXPECT_FALSE(header) << header->width << "x" << header->height;
    auto image = decodePNG(c.bytes);
    ASSERT_FALSE(image);
    EXPECT_FALSE(image.error().text.empty());
  }
  EXPECT_EQ(pngHeader("GIF89a").error().text, "Not a PNG image");
}

TEST(PNGDecode, RefusesDamagedImageData) {
  // Two rows of four RGB pixels, 12 bytes each.
  std::string good = png(4, 8, 2, {std::string(12, 'x'), std::string(12, 'y')});
  // The offset just behind IDAT's CRC, so the byte before it is the last one of that checksum.
  std::size_t idatEnd = good.size() - iend.size();
  std::string badIDATChecksum = good;
  badIDATChecksum[idatEnd - 1] ^= 1;
  std::string badAdler = good;
  badAdler[idatEnd - 5] ^= 1;
  struct damage {
    const char* name;
    std::string bytes;
  };
  // In "too few rows" the header promises three rows and the data holds one. Its chunks are all
  // well formed, so the fault shows only when the rows are decoded.
  const damage cases[] = {
      {"cut in IDAT", good.substr(0, idatEnd - 10)},
      {"IDAT checksum", badIDATChecksum},
      {"zlib checksum", badAdler},
      {"no IEND", good.substr(0, idatEnd)},
      {"too few rows", signature + ihdr(4, 3, 8, 2) + idat({std::string(12, 'x')}) + iend},
      {"no IDAT", signature + ihdr(4, 2, 8, 2) + iend},
      {"palette image without PLTE", png(1, 8, 3, {bytes({0})})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The header is intact in every case, so the refusal has to come from what follows it.
    EXPECT_TRUE(pngHeader(c.bytes));
    auto image = decodePNG(c.bytes);
    EXPECT_FALSE(image) << "decoded " << image->pixels.size() << " pixels";
  }
}

TEST(PNGDecode, RefusesImagesAboveThePixelLimitBeforeDecoding) {
  // The header claims 10^10 pixels; the image data would never fill them.
  std::string huge = signature + ihdr(100000, 100000, 8, 6) + idat({bytes({0, 0, 0, 0})}) + iend;
  auto header = pngHeader(huge);
  ASSERT_TRUE(header);
  EXPECT_EQ(header->width, 100000u);
  // At 8 bytes a pixel this image would take 80 GB. The default limit of 2^25 = 33554432 pixels
  // stops it before that memory is asked for.
  auto image = decodePNG(huge);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().text, "PNG image is too large: 100000 × 100000 pixels");

  // 4 by 4 makes 16 pixels: a limit of 15 refuses the image and a limit of 16 accepts it, so the
  // limit itself is still allowed.
  std::string small = png(4, 8, 0, std::vector<std::string>(4, std::string(4, 'a')));
  EXPECT_FALSE(decodePNG(small, 15));
  auto exact = decodePNG(small, 16);
  ASSERT_TRUE(exact) << exact.error().text;
  EXPECT_EQ(exact->pixels.size(), 16u);
}

}  // namespace
}  // namespace talvek
