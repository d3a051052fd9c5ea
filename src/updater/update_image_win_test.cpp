/*
 * Checks on Windows that opening and hashing the launcher wait out a handle that shares nothing,
 * and report the sharing violation when that handle outlasts the 2 seconds. The test itself plays
 * the other program, so each test has to close the handle.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <thread>

#include "base/digest.h"
#include "platform/platform_fixture.h"
#include "updater/update_image.h"

namespace talvek {
namespace {

// Another program with the launcher open and sharing nothing.
HANDLE openExclusively(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(UpdateImageWinTest, BusyFileRetriedUntilReleased) {
  platform::testFolder folder;
  auto launcher = folder / "TALVEK POS.exe";
  platform::writeBytes(launcher, "launcher");
  HANDLE busy = openExclusively(launcher);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  // The handle is captured by value and closed only here, after several attempts at 100 ms steps
  // have failed.
  std::thread release([busy] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    CloseHandle(busy);
  });
  auto digest = updateDigest(launcher);
  release.join();
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, sha256Hex("launcher"));
}

TEST(UpdateImageWinTest, BusyFileGivesUpWithTheSharingViolation) {
  platform::testFolder folder;
  auto launcher = folder / "TALVEK POS.exe";
  platform::writeBytes(launcher, "launcher");
  HANDLE busy = openExclusively(launcher);
  ASSERT_NE(busy, INVALID_HANDLE_VALUE);
  auto image = openUpdateImage(launcher);
  // Closed before the assertions, because a failing ASSERT leaves the test at once and the open
  // handle would keep the file from being deleted.
  CloseHandle(busy);
  ASSERT_FALSE(image);
  EXPECT_EQ(image.error().code, ERROR_SHARING_VIOLATION);
}

}  // namespace
}  // namespace talvek
