/*
 * Compares thermalBytes with streams put together by hand: a complete one with and without the
 * cut, the band headers around 256 rows, the largest accepted values and the refusals. The raster
 * helper supplies dots of exactly the size the function asks for, so each case can vary one thing.
 */
#include "peripherals/thermal_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

// Counts 0 to 250 over and over. As 251 is no multiple or divisor of the row sizes 48 and 72,
// neighbouring rows differ and a misplaced one shows.
std::string raster(int width, int height) {
  std::string bytes;
  for (int i = 0; i < width / 8 * height; ++i) bytes.push_back(static_cast<char>(i % 251));
  return bytes;
}

TEST(ThermalBytes, OneCopyIsInitialiseRasterFeedAndCut) {
  const std::string dots = raster(576, 10);
  auto stream = thermalBytes(576, 10, dots, 2, true);
  ASSERT_TRUE(stream);
  const std::string copy = std::string("\x1b\x40") +
                           std::string("\x1d\x76\x30\x00\x48\x00\x0a\x00", 8) + dots + "\n\n\n" +
                           std::string("\x1d\x56\x00", 3);
  // Ten rows of 72 bytes make 720, so one copy is 736 bytes and two are 1472.
  EXPECT_EQ(copy.size(), 2u + 8 + 720 + 3 + 3);
  EXPECT_EQ(*stream, copy + copy);
  EXPECT_EQ(stream->size(), 1472u);

  auto uncut = thermalBytes(576, 10, dots, 1, false);
  ASSERT_TRUE(uncut);
  EXPECT_EQ(*uncut, copy.substr(0, copy.size() - 3));
}

TEST(ThermalBytes, RowsGoInBandsOf256) {
  auto full = thermalBytes(384, 256, raster(384, 256), 1, false);
  ASSERT_TRUE(full);
  // The band header follows the two initialise bytes. 0x30 is 48 bytes per row, and 256 rows are
  // low byte 0, high byte 1.
  EXPECT_EQ(full->substr(2, 8), std::string("\x1d\x76\x30\x00\x30\x00\x00\x01", 8));
  EXPECT_EQ(full->size(), 2u + 8 + 48 * 256 + 3);

  const std::string dots = raster(384, 257);
  auto more = thermalBytes(384, 257, dots, 1, false);
  ASSERT_TRUE(more);
  // The second band's header starts at 2 + 8 + 12288 = 12298, and its single row is the raster's
  // last 48 bytes.
  const std::size_t second = 2 + 8 + 48 * 256;
  EXPECT_EQ(more->substr(2, 8), std::string("\x1d\x76\x30\x00\x30\x00\x00\x01", 8));
  EXPECT_EQ(more->substr(second, 8), std::string("\x1d\x76\x30\x00\x30\x00\x01\x00", 8));
  EXPECT_EQ(more->substr(second + 8, 48), dots.substr(48 * 256));
  EXPECT_EQ(more->size(), second + 8 + 48 + 3);
}

TEST(ThermalBytes, TheLimitsAreInclusive) {
  EXPECT_TRUE(thermalBytes(384, 1, raster(384, 1), 5, true));
  auto tallest = thermalBytes(576, 30000, raster(576, 30000), 1, false);
  ASSERT_TRUE(tallest);
  // 117 bands of 256 rows and one of 48.
  EXPECT_EQ(tallest->size(), 2u + 118 * 8 + 72 * 30000 + 3);
}

TEST(ThermalBytes, RefusesWhatIsNotAReceiptRaster) {
  struct refusal {
    const char* name;
    int width;
    int height;
    std::string bytes;
    int copies;
  };
  // Except for the two rasters that are a byte off and the negative height, the bytes match the
  // dimensions, so only the named value can cause the refusal.
  for (const auto& c :
       std::initializer_list<refusal>{{"height 0", 384, 0, "", 1},
                                      {"height 30001", 384, 30001, raster(384, 30001), 1},
                                      {"0 copies", 384, 2, raster(384, 2), 0},
                                      {"6 copies", 384, 2, raster(384, 2), 6},
                                      {"one byte short", 576, 2, raster(576, 2).substr(1), 1},
                                      {"one byte over", 576, 2, raster(576, 2) + "x", 1},
                                      {"width 512", 512, 2, raster(512, 2), 1},
                                      {"negative height", 384, -1, "", 1}}) {
    auto stream = thermalBytes(c.width, c.height, c.bytes, c.copies, true);
    ASSERT_FALSE(stream) << c.name;
    EXPECT_EQ(stream.error().text, "Invalid thermal receipt raster") << c.name;
  }
}

}  // namespace
}  // namespace talvek
