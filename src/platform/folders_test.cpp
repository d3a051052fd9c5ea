/*
 * Checks that the running test program finds its own absolute path.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>

namespace talvek::platform {
namespace {

TEST(Folders, ExecutablePathNamesThisTestProgram) {
  auto self = executablePath();
  ASSERT_TRUE(self) << self.error().text;
  EXPECT_TRUE(self->is_absolute());
  // stem drops the extension, so the same name fits with and without .exe.
  EXPECT_EQ(self->stem(), "talvek_platform_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*self));
}

}  // namespace
}  // namespace talvek::platform
