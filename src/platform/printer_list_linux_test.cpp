/*
 * Runs printerNames against a private CUPS server that each test starts itself: without queues,
 * with three queues, and after the server has gone.
 */
#include <gtest/gtest.h>

#include "platform/cups_server_linux_fixture.h"
#include "platform/printer_list.h"

namespace talvek::platform {
namespace {

TEST(PrinterNamesLinux, APrintServiceWithoutQueuesListsNone) {
  cupsTestServer server;
  ASSERT_EQ(server.failure(), "");
  auto names = printerNames();
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_TRUE(names->empty());
}

TEST(PrinterNamesLinux, QueuesComeSortedByName) {
  cupsTestServer server;
  ASSERT_EQ(server.failure(), "");
  // Added in reverse order, so the expected result cannot come from the order of insertion.
  for (const char* name : {"Zebra", "Kitchen", "Counter"}) {
    ASSERT_TRUE(server.addFilePrinter(name, server.folder() / name));
  }
  auto names = printerNames();
  ASSERT_TRUE(names) << names.error().text;
  EXPECT_EQ(*names, (std::vector<std::string>{"Counter", "Kitchen", "Zebra"}));
}

TEST(PrinterNamesLinux, NoPrintServiceIsAnError) {
  std::string gone;
  {
    cupsTestServer server;
    ASSERT_EQ(server.failure(), "");
    // The address is noted while the server runs; the end of the block destroys the server, so
    // nothing answers there.
    gone = std::string(cupsServer()) + ":" + std::to_string(ippPort());
  }
  cupsSetServer(gone.c_str());
  auto names = printerNames();
  // The default server is restored before the assertions, since a failed ASSERT leaves the test at
  // once.
  cupsSetServer(nullptr);
  ASSERT_FALSE(names);
  EXPECT_TRUE(names.error().text.starts_with("Could not reach the print service: "))
      << names.error().text;
}

}  // namespace
}  // namespace talvek::platform
