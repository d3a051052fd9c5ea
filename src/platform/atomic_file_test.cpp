/*
 * Exercises file replacement and folder creation on the real file system, inside a test folder.
 * Besides the result, the replacement tests compare the folder's list of names, which would reveal
 * a temporary file left behind on success or failure.
 */
#include "platform/atomic_file.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(AtomicFile, CreatesThenReplacesAndLeavesNoTemporaryFile) {
  testFolder folder;
  auto target = folder / "record.json";
  ASSERT_TRUE(replaceFileAtomically(target, "{\"a\":1}"));
  EXPECT_EQ(readBytes(target), "{\"a\":1}");
  // Goes from short to long to empty, so content left over from the longer version would show.
  ASSERT_TRUE(replaceFileAtomically(target, std::string(100000, 'x')));
  EXPECT_EQ(readBytes(target), std::string(100000, 'x'));
  ASSERT_TRUE(replaceFileAtomically(target, ""));
  EXPECT_EQ(readBytes(target), "");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

TEST(AtomicFile, MissingFolderFailsAndCreatesNothing) {
  testFolder folder;
  auto written = replaceFileAtomically(folder / "absent" / "record.json", "data");
  ASSERT_FALSE(written);
  // The error comes from creating the temporary file, since that needs the target's folder to
  // exist.
  EXPECT_TRUE(isNotFound(written.error())) << written.error().code;
  EXPECT_TRUE(folder.names().empty());
}

TEST(AtomicFile, FailedRenameRemovesTheTemporaryFile) {
  testFolder folder;
  // A folder in the target's place cannot be replaced by a file.
  std::filesystem::create_directory(folder / "record.json");
  writeBytes(folder / "record.json" / "inside", "kept");
  auto written = replaceFileAtomically(folder / "record.json", "data");
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().code, 0);
  // Here the temporary file was already written, so its absence shows the cleanup after the failed
  // rename.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
  EXPECT_EQ(readBytes(folder / "record.json" / "inside"), "kept");
}

TEST(AtomicFile, PrivateFolderGetsItsMissingParentsAndAcceptsAnExistingOne) {
  testFolder folder;
  auto deep = folder / "a" / "b" / "c";
  ASSERT_TRUE(createPrivateFolder(deep));
  EXPECT_TRUE(std::filesystem::is_directory(deep));
  EXPECT_TRUE(createPrivateFolder(deep));
  EXPECT_TRUE(createPrivateFolder(folder / "a"));

  writeBytes(folder / "plain", "file");
  // A plain file is not accepted as a folder, neither as the folder itself nor as a parent.
  EXPECT_FALSE(createPrivateFolder(folder / "plain"));
  EXPECT_FALSE(createPrivateFolder(folder / "plain" / "below"));
}

}  // namespace
}  // namespace talvek::platform
