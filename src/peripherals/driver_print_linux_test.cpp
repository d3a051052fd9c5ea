/*
 * Prints grey images through driverPrint to a CUPS queue that writes to a file, then picks the
 * resulting PDF apart. Page sizes and image heights are matched as plain text, while drawing
 * commands and pixels are read from the inflated streams. Each test prints first, then calls
 * printedDocument, which waits for the job, and reads the job's options after that.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "peripherals/driver_print.h"
#include "peripherals/driver_print_fixture.h"

namespace talvek {
namespace {

// What the device got: a PDF as Cairo writes it, one image a page.
struct printedPDF {
  explicit printedPDF(std::string bytes) : text(std::move(bytes)) {}

  std::vector<std::string> mediaBoxes() const {
    return allMatches(text, R"(/MediaBox \[ ([^\]]*) \])");
  }
  // Matches images 576 pixels wide, so the tests here print that width.
  std::vector<std::string> imageHeights() const {
    return allMatches(text, R"(/Subtype /Image\s+/Width 576\s+/Height (\d+))");
  }

  // Every stream, inflated, in file order (page contents and images alternate).
  std::vector<std::string> streams() const {
    std::vector<std::string> inflated;
    // The search also hits the tail of "endstream"; what follows there is not zlib data, so
    // inflate fails and nothing is added.
    for (std::size_t at = text.find("stream\n"); at != std::string::npos;
         at = text.find("stream\n", at + 1)) {
      z_stream z{};
      inflateInit(&z);
      // Inflating with Z_FINISH in one call needs room for the whole result. 4 MiB is ample for
      // the largest band here, 576 × 819 bytes.
      std::string out(1 << 22, '\0');
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data() + at + 7));
      // The input runs to the end of the file, as inflate finds the end of its own stream.
      z.avail_in = static_cast<uInt>(text.size() - at - 7);
      z.next_out = reinterpret_cast<Bytef*>(out.data());
      z.avail_out = static_cast<uInt>(out.size());
      if (inflate(&z, Z_FINISH) == Z_STREAM_END) inflated.push_back(out.substr(0, z.total_out));
      inflateEnd(&z);
    }
    return inflated;
  }

  std::string text;
};

// The private cupsd's queues get the PDF as it is.
class DriverPrintLinux : public DriverPrintJob {
 protected:
  printedPDF printedDocument() { return printedPDF(printed()); }
  // The options lie in a file beside the output. Reading removes it, so the next job's options are
  // not mixed up with these.
  std::string jobOptions() {
    std::filesystem::path options = output.string() + ".options";
    std::string lines = platform::readBytes(options);
    std::filesystem::remove(options);
    return lines;
  }
};

TEST_F(DriverPrintLinux, ATallReceiptFillsA4PagesWithTheRowsThatFit) {
  auto done = driverPrint(printer, "A4", greyImage(576, 2000), 2);
  ASSERT_TRUE(done) << done.error().text;
  auto pdf = printedDocument();
  EXPECT_TRUE(jobOptions().starts_with("media=A4 ")) << jobOptions();
  // 4960 × 7015 pixels at 600 per inch, margins of 50: (7015 - 100) × 576 ÷ 4860 rows.
  EXPECT_EQ(pdf.mediaBoxes(), std::vector<std::string>(6, "0 0 595.275591 841.889764"));
  // Bands start at rows 0, 819 and 1638, leaving 362 rows for the third page; the second copy
  // repeats all three.
  EXPECT_EQ(pdf.imageHeights(),
            (std::vector<std::string>{"819", "819", "362", "819", "819", "362"}));
  auto streams = pdf.streams();
  // Six pages, each with a content stream and an image stream.
  ASSERT_EQ(streams.size(), 12u);
  // Scaled to 4860 pixels (583.2 points) wide at the margin (6 points), 600 ÷ 72 points a
  // pixel, rows downwards.
  EXPECT_NE(streams[0].find("583.2 0 0 -829.2 6 835.2 cm"), std::string::npos) << streams[0];
  // Stream 4 is the third page's content: 4860 × 362 ÷ 576 = 3054 pixels, or 366.48 points.
  EXPECT_NE(streams[4].find("583.2 0 0 -366.48 6 372.48 cm"), std::string::npos) << streams[4];
  // Each page holds its own rows: the first rows of the bands are 0, 819 and 1638.
  for (std::size_t page = 0; page < 6; ++page) {
    const std::string& image = streams[2 * page + 1];
    // The size shows one byte a pixel: the grey image is stored with a single channel.
    ASSERT_EQ(image.size(), std::size_t{576} * (page % 3 == 2 ? 362 : 819)) << page;
    // Row y has the level y % 256, so the bands begin with 0, 819 % 256 = 51 and 1638 % 256 = 102.
    EXPECT_EQ(static_cast<unsigned char>(image[0]), page % 3 * 819 % 256) << page;
  }
}

TEST_F(DriverPrintLinux, APagesSizeComesFromThePaper) {
  struct paperCase {
    const char* paper;
    std::uint32_t height;
    const char* media;
    const char* mediaBox;
  };
  // The 80 mm roll is 800 × 1152 ÷ 576 + 100 = 1700 tenths of a millimetre long. The 58 mm one
  // comes to 200 and is raised to the shortest length, 300.
  for (const auto& c : std::initializer_list<paperCase>{
           {"80", 1152, "media=Custom.80x170mm ", "0 0 226.771654 481.889764"},
           {"58", 100, "media=Custom.58x30mm ", "0 0 164.409449 85.03937"},
           {"A4-landscape", 100, "media=A4 ", "0 0 841.889764 595.275591"},
           {"A5", 100, "media=A5 ", "0 0 419.527559 595.275591"},
           {"Letter", 100, "media=Letter ", "0 0 612 792"}}) {
    auto done = driverPrint(printer, c.paper, greyImage(576, c.height), 1);
    ASSERT_TRUE(done) << done.error().text;
    auto pdf = printedDocument();
    EXPECT_EQ(pdf.mediaBoxes(), std::vector<std::string>{c.mediaBox}) << c.paper;
    EXPECT_TRUE(jobOptions().starts_with(c.media)) << c.paper << ": " << jobOptions();
  }
}

TEST_F(DriverPrintLinux, NoCopiesSendNothing) {
  auto done = driverPrint(printer, "A4", greyImage(576, 10), 0);
  ASSERT_TRUE(done) << done.error().text;
  ASSERT_TRUE(printers.waitForJobs());
  // A document without pages leaves no output file here.
  EXPECT_FALSE(std::filesystem::exists(output));
}

TEST_F(DriverPrintLinux, AnUnknownPrinterGivesTheSpoolersError) {
  auto done = driverPrint("talvek-no-such-printer", "A4", greyImage(576, 10), 1);
  ASSERT_FALSE(done);
  EXPECT_EQ(done.error().text, "The printer or class does not exist.");
}

}  // namespace
}  // namespace talvek
