/*
 * Checks the arithmetic behind driver printing without a printer: the paper chosen for a name, the
 * rows that fit a page and the blending over white. The expected values are worked out by hand
 * from made-up page areas and small images. The one call to driverPrint fails before it opens a
 * device.
 */
#include "peripherals/driver_print.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvek {
namespace {

using platform::paperSheet;

TEST(DriverPaper, FollowsThePaperTable) {
  struct paperCase {
    const char* paper;
    std::uint32_t width;
    std::uint32_t height;
    paperSheet sheet;
    bool landscape;
    int rollWidth;
    int rollLength;
  };
  // On rolls, 800 × 100 ÷ 576 + 100 = 238 is raised to 300, 580 × 1000 ÷ 384 + 100 gives 1610, and
  // 30000 rows would need 45412, so the length stops at 32767. The last two rows show that an
  // unknown, differently cased or empty name leaves the driver's paper unchanged.
  for (const auto& c :
       std::initializer_list<paperCase>{{"80", 576, 1152, paperSheet::roll, false, 800, 1700},
                                        {"80", 576, 100, paperSheet::roll, false, 800, 300},
                                        {"58", 384, 1000, paperSheet::roll, false, 580, 1610},
                                        {"58", 384, 30000, paperSheet::roll, false, 580, 32767},
                                        {"A4", 576, 1152, paperSheet::a4, false, 0, 0},
                                        {"A4-landscape", 576, 1152, paperSheet::a4, true, 0, 0},
                                        {"A5", 576, 1152, paperSheet::a5, false, 0, 0},
                                        {"Letter", 576, 1152, paperSheet::letter, false, 0, 0},
                                        {"a4", 576, 1152, paperSheet::unchanged, false, 0, 0},
                                        {"", 576, 1152, paperSheet::unchanged, false, 0, 0}}) {
    auto setup = driverPaper(c.paper, c.width, c.height);
    EXPECT_EQ(setup.sheet, c.sheet) << c.paper;
    EXPECT_EQ(setup.landscape, c.landscape) << c.paper;
    // Sheets leave both roll measures at zero.
    EXPECT_EQ(setup.rollWidth, c.rollWidth) << c.paper;
    EXPECT_EQ(setup.rollLength, c.rollLength) << c.paper << " " << c.height;
  }
}

TEST(PageLayout, SheetsGetMarginsOfATwelfthOfAnInchAndRollsNone) {
  struct layoutCase {
    const char* paper;
    platform::printableArea area;
    std::uint32_t imageWidth;
    pageLayout expected;
  };
  // The 80 mm roll uses its full area: 1357 × 576 ÷ 640 = 1221 rows. The 58 mm one is a single
  // pixel high, and 384 ÷ 464 rounds down to no rows.
  for (const auto& c : std::initializer_list<layoutCase>{
           // A4 at 300 pixels per inch: (3508 - 50) × 576 ÷ 2429.
           {"A4", {2479, 3508, 300, 300}, 576, {25, 25, 2429, 820}},
           {"Letter", {5100, 6600, 600, 600}, 2000, {50, 50, 5000, 2600}},
           {"80", {640, 1357, 203, 203}, 576, {0, 0, 640, 1221}},
           {"58", {464, 1}, 384, {0, 0, 464, 0}}}) {
    auto layout = layoutPages(c.paper, c.area, c.imageWidth);
    // Zero expected rows marks a case where layoutPages must return nothing.
    if (c.expected.rowsPerPage == 0) {
      EXPECT_FALSE(layout) << c.paper;
      continue;
    }
    ASSERT_TRUE(layout) << c.paper;
    EXPECT_EQ(layout->marginX, c.expected.marginX) << c.paper;
    EXPECT_EQ(layout->marginY, c.expected.marginY) << c.paper;
    EXPECT_EQ(layout->printableWidth, c.expected.printableWidth) << c.paper;
    EXPECT_EQ(layout->rowsPerPage, c.expected.rowsPerPage) << c.paper;
  }
  // Two margins of 600 ÷ 12 = 50 pixels use up all 100.
  EXPECT_FALSE(layoutPages("A4", {100, 3508, 600, 600}, 576)) << "no width left";
}

TEST(WhiteBackedRows, LaysEachPixelOverWhite) {
  pngImage image;
  image.width = 2;
  image.height = 2;
  // Transparent, opaque black; opaque red, grey at half opacity.
  image.pixels = {
      {0, 0, 0, 0}, {0, 0, 0, 0xffff}, {0xffff, 0, 0, 0xffff}, {0x4000, 0x4000, 0x4000, 0x8000}};
  std::vector<std::uint8_t> band(8);
  // Starting at row 1 shows that the output begins at the front of the buffer whatever the first
  // row is.
  whiteBackedRows(image, 1, 1, band);
  // Bytes run blue, green, red, zero, so opaque red is 0, 0, 255. The grey is 255 - (0x4000 >> 8)
  // = 191.
  EXPECT_EQ(band, (std::vector<std::uint8_t>{0, 0, 255, 0, 191, 191, 191, 0}));
  band.resize(16);
  whiteBackedRows(image, 0, 2, band);
  EXPECT_EQ(std::vector<std::uint8_t>(band.begin(), band.begin() + 8),
            (std::vector<std::uint8_t>{255, 255, 255, 0, 0, 0, 0, 0}));
}

TEST(DriverPrint, NeedsAPrinter) {
  pngImage image{1, 1, {{0, 0, 0, 0xffff}}};
  // The empty name is refused before a printer is opened, so this needs no print system.
  EXPECT_EQ(driverPrint("", "80", image, 1).error().text, "Select an installed printer");
}

}  // namespace
}  // namespace talvek
