/*
 * Adds two printers through the platform's fixture and checks that printerNames reports both.
 */
#include "platform/printer_list.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/platform_fixture.h"
#include "platform/printers_fixture.h"

namespace talvek::platform {
namespace {

TEST(PrinterNames, ListsTheInstalledPrinters) {
  testPrinters printers;
  ASSERT_EQ(printers.failure(), "");
  testFolder folder;
  // A random suffix makes a clash with printers already installed unlikely.
  std::string suffix = std::to_string(std::random_device()());
  std::string first = "talvek-list-a-" + suffix;
  std::string second = "talvek-list-b-" + suffix;
  ASSERT_TRUE(printers.addFilePrinter(second, folder / "b.bin"));
  ASSERT_TRUE(printers.addFilePrinter(first, folder / "a.bin"));

  auto names = printerNames();
  ASSERT_TRUE(names) << names.error().text;
  // Other printers may be installed and the order differs by platform, so only the presence of
  // both names is checked.
  EXPECT_THAT(*names, ::testing::IsSupersetOf({first, second}));
}

}  // namespace
}  // namespace talvek::platform
