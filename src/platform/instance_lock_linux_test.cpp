#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "platform/instance_lock.h"
#include "platform/instance_lock_fixture.h"

namespace talvek::platform {
namespace {

using InstanceLockLinux = instanceLockFixture;

TEST_F(InstanceLockLinux, TheLockFileIsPrivateAndNamedAfterTheLastElement) {
  auto lock = instanceLock::acquire(name);
  ASSERT_TRUE(lock) << lock.error().text;
  struct stat info {};
  ASSERT_EQ(::stat((runtime / file).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InstanceLockLinux, ALaterLaunchAsksTheHolderForFocus) {
  auto holder = instanceLock::acquire(name);
  ASSERT_TRUE(holder);
  std::promise<void> asked;
  auto focused = asked.get_future();
  ASSERT_TRUE(holder->serveFocusRequests([&asked] { asked.set_value(); }));

  auto later = instanceLock::acquire(name);
  ASSERT_EQ(later->current(), instanceLock::state::heldByAnother);
  focusLockHolder(name, "TALVEK POS");
  EXPECT_EQ(focused.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

TEST_F(InstanceLockLinux, OnlyTheHolderServesAndItsSocketGoesWithIt) {
  auto holder = instanceLock::acquire(name);
  auto later = instanceLock::acquire(name);
  ASSERT_TRUE(later->serveFocusRequests([] { FAIL() << "served without the lock"; }));
  EXPECT_FALSE(std::filesystem::exists(runtime / (file + ".focus")));

  ASSERT_TRUE(holder->serveFocusRequests([] {}));
  EXPECT_TRUE(std::filesystem::exists(runtime / (file + ".focus")));
  holder = fail("released");
  EXPECT_FALSE(std::filesystem::exists(runtime / (file + ".focus")));
  focusLockHolder(name, "TALVEK POS");  // nobody listens: nothing happens
}

TEST_F(InstanceLockLinux, AStaleSocketOfADeadHolderIsReplaced) {
  writeBytes(runtime / (file + ".focus"), "left behind");
  auto holder = instanceLock::acquire(name);
  std::promise<void> asked;
  auto focused = asked.get_future();
  ASSERT_TRUE(holder->serveFocusRequests([&asked] { asked.set_value(); }));
  focusLockHolder(name, "TALVEK POS");
  EXPECT_EQ(focused.wait_for(std::chrono::seconds(30)), std::future_status::ready);
}

}  // namespace
}  // namespace talvek::platform
