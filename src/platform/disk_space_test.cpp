/*
 * Checks availableBytes on a folder that exists and on one that does not.
 */
#include "platform/disk_space.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(DiskSpace, TemporaryFolderHasRoomAndMissingFolderIsAnError) {
  testFolder folder;
  auto available = availableBytes(folder.path());
  ASSERT_TRUE(available) << available.error().text;
  EXPECT_GT(*available, 0u);

  // Just the last part of the path is missing, and the error must be one that isNotFound
  // recognises.
  auto missing = availableBytes(folder / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(isNotFound(missing.error())) << missing.error().code;
}

}  // namespace
}  // namespace talvek::platform
