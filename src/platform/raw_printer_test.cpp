/*
 * Checks rawPrint's guard against empty input, then sends jobs through the platform's test
 * printers and compares the output file with what was sent.
 */
#include "platform/raw_printer.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/os_error.h"
#include "platform/platform_fixture.h"
#include "platform/printers_fixture.h"

namespace talvek::platform {
namespace {

// Neither call gets as far as sendRawJob, so no printer has to exist.
TEST(RawPrint, NeedsAPrinterAndSomethingToSend) {
  EXPECT_EQ(rawPrint("", "\x1b@").error().text, "Select a printer before testing");
  EXPECT_EQ(rawPrint("Receipt", "").error().text, "Select a printer before testing");
}

class RawPrintJob : public ::testing::Test {
 protected:
  // A failed ASSERT in SetUp keeps the test body from running, so no job is sent without working
  // printers.
  void SetUp() override { ASSERT_EQ(printers.failure(), ""); }

  testPrinters printers;
  testFolder folder;
  std::string printer = "talvek-raw-" + std::to_string(std::random_device()());
};

TEST_F(RawPrintJob, EveryByteReachesTheDeviceUnchanged) {
  // Leading text that a spooler would take for PostScript, then every byte value.
  std::string bytes = "%!PS-Adobe-3.0\r\n";
  // 37 and 256 share no factor, so each run of 256 steps yields every byte value once, and 4096
  // steps yield each 16 times.
  for (int i = 0; i < 4096; ++i) bytes.push_back(static_cast<char>(i * 37 % 256));
  ASSERT_TRUE(printers.addFilePrinter(printer, folder / "device.bin"));

  auto sent = rawPrint(printer, bytes);
  ASSERT_TRUE(sent) << sent.error().text;
  // A job may still be on its way to the file when rawPrint returns, so the comparison has to
  // wait.
  ASSERT_TRUE(printers.waitForJobs());
  EXPECT_EQ(readBytes(folder / "device.bin"), bytes);
}

TEST_F(RawPrintJob, AnUnknownPrinterGivesTheSpoolersError) {
  auto sent = rawPrint("talvek-no-such-printer", "\x1b@");
  ASSERT_FALSE(sent);
#ifdef _WIN32
  EXPECT_EQ(sent.error(), osError(1801));  // ERROR_INVALID_PRINTER_NAME
#else
  EXPECT_EQ(sent.error().text, "The printer or class does not exist.");
#endif
}

}  // namespace
}  // namespace talvek::platform
