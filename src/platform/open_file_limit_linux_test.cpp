/*
 * Lowers the soft limit, raises it again and compares it with the hard limit.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/open_file_limit.h"

namespace talvek::platform {
namespace {

TEST(OpenFileLimit, RaisesTheSoftLimitToTheHardLimit) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
  if (before.rlim_max == RLIM_INFINITY || before.rlim_max < 128)
    GTEST_SKIP() << "needs a finite hard limit above 128";
  rlimit lowered = before;
  // 64 lies below any hard limit that got past the skip, so the raise has something to change.
  lowered.rlim_cur = 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  EXPECT_EQ(openFileLimit(), 64u);

  raiseOpenFileLimit();
  rlimit after{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
  EXPECT_EQ(after.rlim_cur, before.rlim_max);
  EXPECT_EQ(after.rlim_max, before.rlim_max);
  EXPECT_EQ(openFileLimit(), before.rlim_max);
  // The limit belongs to the whole process, so later tests need it put back.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &before), 0);
}

}  // namespace
}  // namespace talvek::platform
