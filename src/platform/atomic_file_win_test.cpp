/*
 * Checks replacement on Windows while another handle holds the target open: one held throughout
 * makes it fail with the old content intact, one released in time lets it succeed.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "platform/atomic_file.h"
#include "platform/file.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(AtomicFileWin, TargetHeldOpenKeepsItsContentAndTheCodeComesBack) {
  testFolder folder;
  writeBytes(folder / "record.json", "old");
  auto held = openForReadingNoFollow(folder / "record.json");
  ASSERT_TRUE(held) << held.error().text;

  auto written = replaceFileAtomically(folder / "record.json", "new");
  // This failure comes only after the 2 seconds of retries, as the handle stays open throughout.
  ASSERT_FALSE(written);
  EXPECT_TRUE(written.error().code == ERROR_SHARING_VIOLATION ||
              written.error().code == ERROR_ACCESS_DENIED)
      << written.error().code;
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
  EXPECT_EQ(readBytes(folder / "record.json"), "old");

  // Assigning an empty file lets the open handle go, so the same call now succeeds.
  held->handle = file();
  ASSERT_TRUE(replaceFileAtomically(folder / "record.json", "new"));
  EXPECT_EQ(readBytes(folder / "record.json"), "new");
}

TEST(AtomicFileWin, WaitsForAReaderThatLetsGoSoon) {
  testFolder folder;
  writeBytes(folder / "record.json", "old");
  auto held = openForReadingNoFollow(folder / "record.json");
  ASSERT_TRUE(held) << held.error().text;
  // The release after 300 ms falls well within the 2 seconds of retries. The thread is declared
  // after held, so it is joined before held is destroyed.
  std::jthread reader([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    held->handle = file();
  });
  auto written = replaceFileAtomically(folder / "record.json", "new");
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(readBytes(folder / "record.json"), "new");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

}  // namespace
}  // namespace talvek::platform
