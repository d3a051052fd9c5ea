/*
 * Checks the permission bits left on Linux by replacing a file and by creating nested folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/atomic_file.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

mode_t modeOf(const std::filesystem::path& path) {
  struct stat st;
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return st.st_mode & 07777;
}

TEST(AtomicFileLinux, ReplacedFileAndCreatedFoldersAreOwnerOnly) {
  testFolder folder;
  writeBytes(folder / "record", "old");
  // The old file starts as 0644, so 0600 afterwards must come from the new file and not from the
  // one it replaced.
  std::filesystem::permissions(folder / "record", std::filesystem::perms(0644));
  ASSERT_TRUE(replaceFileAtomically(folder / "record", "new"));
  EXPECT_EQ(modeOf(folder / "record"), 0600u);

  ASSERT_TRUE(createPrivateFolder(folder / "a" / "b"));
  EXPECT_EQ(modeOf(folder / "a"), 0700u);
  EXPECT_EQ(modeOf(folder / "a" / "b"), 0700u);
}

}  // namespace
}  // namespace talvek::platform
