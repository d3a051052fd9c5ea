#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "package/package_lock_fixture.h"

namespace talvek {
namespace {

// Linux has no mandatory share modes: the verified files carry a shared flock, which
// keeps out every program that asks for an exclusive one before writing (the updater
// does), while anyone may still read.
TEST_F(LockedPackage, SharedLockKeepsExclusiveLockersOut) {
  EXPECT_EQ(readBack(), content);

  int fd = open(locked().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), -1);
  EXPECT_EQ(errno, EWOULDBLOCK);
  EXPECT_EQ(flock(fd, LOCK_SH | LOCK_NB), 0);  // other readers share it
  flock(fd, LOCK_UN);

  releasePackageLocks();
  EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  close(fd);
}

// A file another program holds exclusively cannot be verified, and the error names it.
TEST_F(LockedPackage, ExclusivelyLockedFileCannotBeVerified) {
  releasePackageLocks();
  int fd = open(locked().c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
  auto result = verifyPackageAgainst(root, manifest, true, false);
  close(fd);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().text.starts_with("Could not verify _internal/core.fpk: "))
      << result.error().text;
  EXPECT_EQ(heldPackageLocks(), 0u);
}

}  // namespace
}  // namespace talvek
