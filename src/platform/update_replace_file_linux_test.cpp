#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/platform_fixture.h"
#include "platform/update_replace_file.h"

namespace talvek::platform {
namespace {

// A replacement cut short right after the backup link leaves the launcher and its
// backup as two links of one file; putting the backup back then leaves one name.
TEST(UpdateReplaceFileLinux, ReplacingAFileWithAnotherLinkOfItLeavesOneName) {
  testFolder folder;
  writeBytes(folder / "app.exe", "old");
  ASSERT_EQ(::link((folder / "app.exe").c_str(), (folder / "backup.exe").c_str()), 0);
  ASSERT_TRUE(updateReplaceFile(folder / "app.exe", folder / "backup.exe", {}));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"app.exe"});
  EXPECT_EQ(readBytes(folder / "app.exe"), "old");
}

}  // namespace
}  // namespace talvek::platform
