/*
 * Prints grey images through driverPrint to a Windows printer whose output lands in a file, and
 * reads paper size, page numbers and placement from the PostScript text. Each test prints, then
 * calls printed, which waits for the job and removes the file so that the next print starts
 * afresh.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peripherals/driver_print.h"
#include "peripherals/driver_print_fixture.h"

namespace talvek {
namespace {

// Under Wine, with the test PPD: a 300 pixels per inch device whose A4 page is 2479 × 3508
// pixels, so margins of 25 pixels.
using DriverPrintWin = DriverPrintJob;

TEST_F(DriverPrintWin, ATallReceiptFillsA4PagesWithTheRowsThatFit) {
  auto done = driverPrint(printer, "A4", greyImage(576, 2000), 2);
  ASSERT_TRUE(done) << done.error().text;
  auto document = printed();
  EXPECT_EQ(allMatches(document, R"(\*PageSize (\w+))"), std::vector<std::string>{"A4"});
  // Both copies belong to one document, so the page numbers run on from the first to the second.
  EXPECT_EQ(allMatches(document, R"(%%Page: (\d+))"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  // (3508 - 50) × 576 ÷ 2429 rows a page, scaled to 2429 pixels wide at the margins.
  EXPECT_EQ(allMatches(document, R"(/Height (\d+))"),
            (std::vector<std::string>{"820", "820", "360", "820", "820", "360"}));
  // Heights follow the rows on the page: 2429 × 820 ÷ 576 = 3457 for a full one and 2429 × 360 ÷
  // 576 = 1518 for the last.
  const std::string full = "25 25 translate\n2429 3457";
  const std::string last = "25 25 translate\n2429 1518";
  EXPECT_EQ(allMatches(document, R"((\d+ \d+ translate\n\d+ \d+) scale)"),
            (std::vector<std::string>{full, full, last, full, full, last}));
}

TEST_F(DriverPrintWin, TheDriverGetsThePaperAndOrientation) {
  struct paperCase {
    const char* paper;
    const char* size;
    std::size_t pages;  // of a 576 × 2000 receipt
  };
  // Rows a page: A4 landscape (2479 - 50) × 576 ÷ 3458 = 404, A5 (2480 - 50) × 576 ÷ 1698 =
  // 824, Letter (3300 - 50) × 576 ÷ 2500 = 748.
  for (const auto& c : std::initializer_list<paperCase>{
           {"A4-landscape", "A4", 5}, {"A5", "A5", 3}, {"Letter", "Letter", 3}}) {
    auto done = driverPrint(printer, c.paper, greyImage(576, 2000), 1);
    ASSERT_TRUE(done) << done.error().text;
    auto document = printed();
    EXPECT_EQ(allMatches(document, R"(\*PageSize (\w+))"), std::vector<std::string>{c.size})
        << c.paper;
    // A partly filled page counts as a page: 2000 ÷ 404 is 4.95 and makes five, while 2000 ÷ 824
    // and 2000 ÷ 748 both make three.
    EXPECT_EQ(allMatches(document, R"(%%Page: (\d+))").size(), c.pages) << c.paper;
  }
}

TEST_F(DriverPrintWin, NoCopiesMakeAnEmptyDocument) {
  auto done = driverPrint(printer, "A4", greyImage(576, 10), 0);
  ASSERT_TRUE(done) << done.error().text;
  // The document is started and ended with no page between, so the job has no page marks.
  EXPECT_TRUE(allMatches(printed(), R"(%%Page: (\d+))").empty());
}

TEST_F(DriverPrintWin, AnUnknownPrinterGivesTheSystemsError) {
  auto done = driverPrint("talvek-no-such-printer", "A4", greyImage(576, 10), 1);
  ASSERT_FALSE(done);
  // The number stays the same in whatever language Windows words its message.
  EXPECT_EQ(done.error().code, 1801);  // ERROR_INVALID_PRINTER_NAME
}

}  // namespace
}  // namespace talvek
