/*
 * Checks updateReplaceFile on real files in a temporary folder, using only behaviour shared by the
 * Windows and Linux implementations. Each test writes short texts such as "old" and "new", so the
 * content shows which file ended under which name. The folder listing then shows that no extra
 * name was left behind.
 */
#include "platform/update_replace_file.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(UpdateReplaceFile, SwapsTheFileAndKeepsTheReplacedOneAsBackup) {
  // An existing backup must be overwritten, so the same expectations hold in both rounds and
  // "older" disappears.
  for (bool backupExists : {false, true}) {
    testFolder folder;
    std::filesystem::create_directory(folder / "stage");
    std::filesystem::create_directory(folder / "backup");
    writeBytes(folder / "app.exe", "old");
    writeBytes(folder / "stage" / "app.exe", "new");
    if (backupExists) writeBytes(folder / "backup" / "app.exe", "older");

    auto replaced = updateReplaceFile(folder / "app.exe", folder / "stage" / "app.exe",
                                      folder / "backup" / "app.exe");
    ASSERT_TRUE(replaced) << replaced.error().text;
    EXPECT_EQ(readBytes(folder / "app.exe"), "new");
    EXPECT_EQ(readBytes(folder / "backup" / "app.exe"), "old");
    EXPECT_FALSE(std::filesystem::exists(folder / "stage" / "app.exe"));
    // The listing holds top-level names only, which is why the staged file has its own check
    // above.
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"app.exe", "backup", "stage"}));
  }
}

TEST(UpdateReplaceFile, WithoutBackupTheReplacedFileIsGone) {
  testFolder folder;
  writeBytes(folder / "app.exe", "new");
  writeBytes(folder / "kept.exe", "old");
  // The empty path asks for no backup, so "new" is kept nowhere.
  ASSERT_TRUE(updateReplaceFile(folder / "app.exe", folder / "kept.exe", {}));
  EXPECT_EQ(readBytes(folder / "app.exe"), "old");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"app.exe"});
}

TEST(UpdateReplaceFile, AMissingFileChangesNothing) {
  testFolder folder;
  writeBytes(folder / "app.exe", "old");
  writeBytes(folder / "new.exe", "new");

  // The backup name "b" must not appear in either failing case, so the listing below also proves
  // that no backup was begun.
  auto noReplacement = updateReplaceFile(folder / "app.exe", folder / "absent.exe", folder / "b");
  ASSERT_FALSE(noReplacement);
  EXPECT_NE(noReplacement.error().code, 0);
  auto noReplaced = updateReplaceFile(folder / "absent.exe", folder / "new.exe", folder / "b");
  ASSERT_FALSE(noReplaced);
  EXPECT_NE(noReplaced.error().code, 0);

  EXPECT_EQ(folder.names(), (std::vector<std::string>{"app.exe", "new.exe"}));
  EXPECT_EQ(readBytes(folder / "app.exe"), "old");
  EXPECT_EQ(readBytes(folder / "new.exe"), "new");
}

}  // namespace
}  // namespace talvek::platform
