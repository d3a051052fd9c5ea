/*
 * Checks the lock file's name and mode and the path of a focus request from a later launch to the
 * holder. Both launches are played by one process, which works because each `acquire` opens the
 * file anew and flock tells the openings apart.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "platform/instance_lock.h"
#include "platform/instance_lock_fixture.h"

namespace talvek::platform {
namespace {

using InstanceLockLinux = instanceLockFixture;

// Whether a later launch's focus request reaches the holder.
bool focusReaches(instanceLock& holder, const std::string& name) {
  // Shared because std::function needs a copyable callable, and because the listener keeps the
  // callback after this function returns.
  auto asked = std::make_shared<std::promise<void>>();
  auto focused = asked->get_future();
  if (!holder.serveFocusRequests([asked] { asked->set_value(); })) return false;
  focusLockHolder(name, "TALVEK POS");
  // The callback runs on another thread; the time limit turns a lost request into a failed test,
  // not a hang.
  return focused.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
}

TEST_F(InstanceLockLinux, TheLockFileIsPrivateAndNamedAfterTheLastElement) {
  auto lock = instanceLock::acquire(name);
  ASSERT_TRUE(lock) << lock.error().text;
  struct stat info {};
  ASSERT_EQ(::stat((runtime / file).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(InstanceLockLinux, ALaterLaunchAsksTheHolderForFocus) {
  auto holder = instanceLock::acquire(name);
  auto later = instanceLock::acquire(name);
  ASSERT_EQ(later->current(), instanceLock::state::heldByAnother);
  // Succeeds although nothing is served; the callback fails the test if it ever runs.
  ASSERT_TRUE(later->serveFocusRequests([] { ADD_FAILURE() << "served without the lock"; }));
  EXPECT_TRUE(focusReaches(*holder, name));
}

TEST_F(InstanceLockLinux, TheNextHolderTakesOverTheFocusRequests) {
  auto holder = instanceLock::acquire(name);
  ASSERT_TRUE(holder->serveFocusRequests([] {}));
  // Replacing the result destroys the lock in it, which ends its listener and frees the file for
  // the next holder.
  holder = fail("released");
  auto next = instanceLock::acquire(name);
  ASSERT_EQ(next->current(), instanceLock::state::held);
  EXPECT_TRUE(focusReaches(*next, name));
}

TEST_F(InstanceLockLinux, ALongRuntimeFolderStillServesFocus) {
  // One folder name of 200 characters, still within the 255 bytes Linux file systems usually allow
  // for a path element.
  auto deep = runtime / std::string(200, 'r');
  std::filesystem::create_directories(deep);
  scopedVariable deepRuntime{"XDG_RUNTIME_DIR", utf8FromPath(deep)};
  auto holder = instanceLock::acquire(name);
  ASSERT_TRUE(holder) << holder.error().text;
  EXPECT_TRUE(focusReaches(*holder, name));
}

}  // namespace
}  // namespace talvek::platform
