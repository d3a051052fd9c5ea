#pragma once

// Helpers for the tests that print through a printer driver into a file (header only).

#include <gtest/gtest.h>

#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/platform_fixture.h"
#include "platform/png_image.h"
#include "platform/printers_fixture.h"

namespace talvek {

// Opaque grey rows: row y has the level y % 256.
inline pngImage greyImage(std::uint32_t width, std::uint32_t height) {
  pngImage image{width, height, {}};
  image.pixels.reserve(std::size_t{width} * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    auto level = static_cast<std::uint16_t>(y % 256 * 0x101);
    image.pixels.insert(image.pixels.end(), width, pixel64{level, level, level, 0xffff});
  }
  return image;
}

// The first group of every match of the pattern, in order.
inline std::vector<std::string> allMatches(const std::string& text, const char* pattern) {
  std::regex expression(pattern);
  std::vector<std::string> found;
  for (std::sregex_iterator i(text.begin(), text.end(), expression), end; i != end; ++i) {
    found.push_back((*i)[1]);
  }
  return found;
}

// A printer of the test printers whose jobs land in a file.
class DriverPrintJob : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(printers.failure(), "");
    ASSERT_TRUE(printers.addFilePrinter(printer, output));
  }

  // What the printer got since the last call.
  std::string printed() {
    EXPECT_TRUE(printers.waitForJobs());
    std::string document = platform::readBytes(output);
    std::filesystem::remove(output);
    return document;
  }

  platform::testPrinters printers;
  platform::testFolder folder;
  std::string printer = "talvek-driver-" + std::to_string(std::random_device()());
  std::filesystem::path output = folder / "device.out";
};

}  // namespace talvek
