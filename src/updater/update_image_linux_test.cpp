/*
 * Checks on Linux how opening and hashing the launcher react to a conflicting flock and to a
 * symbolic link. The lock sits on an open file description of its own, so it conflicts with the
 * opens under test although both run in one process. One test drops it within the retry time,
 * another keeps it until the call has given up.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "base/digest.h"
#include "platform/platform_fixture.h"
#include "updater/update_image.h"

namespace talvek {
namespace {

// Another program holding an exclusive flock on the launcher, as a writer would.
struct exclusiveHolder {
  int fd;
  explicit exclusiveHolder(const std::filesystem::path& path)
      : fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    EXPECT_EQ(::flock(fd, LOCK_EX), 0);
  }
  // Closing the only descriptor of this open file description also releases the flock.
  ~exclusiveHolder() { ::close(fd); }
};

TEST(UpdateImageLinuxTest, BusyFileRetriedUntilReleased) {
  platform::testFolder folder;
  auto launcher = folder / "TALVEK POS.exe";
  platform::writeBytes(launcher, "launcher");
  auto holder = std::make_unique<exclusiveHolder>(launcher);
  std::thread release([&] {
    // 300 ms outlasts the first attempts at 100 ms steps and stays well below the 2 second limit.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.reset();
  });
  auto digest = updateDigest(launcher);
  // Joined before the assertion, which may leave the test while the thread still uses holder.
  release.join();
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, sha256Hex("launcher"));
}

TEST(UpdateImageLinuxTest, BusyFileGivesUpWithTheConflict) {
  platform::testFolder folder;
  auto launcher = folder / "TALVEK POS.exe";
  platform::writeBytes(launcher, "launcher");
  exclusiveHolder holder(launcher);
  auto image = openUpdateImage(launcher);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().code, EWOULDBLOCK);
}

TEST(UpdateImageLinuxTest, LinkedImageRefused) {
  platform::testFolder folder;
  platform::writeBytes(folder / "real.exe", "launcher");
  std::filesystem::create_symlink(folder / "real.exe", folder / "TALVEK POS.exe");
  EXPECT_FALSE(openUpdateImage(folder / "TALVEK POS.exe"));
  EXPECT_FALSE(updateDigest(folder / "TALVEK POS.exe"));
}

}  // namespace
}  // namespace talvek
