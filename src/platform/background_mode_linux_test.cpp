/*
 * Reads a thread's nice value and I/O priority before, inside and after background mode, to show
 * that only the thread that asked is lowered.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

#include "platform/background_mode.h"

namespace talvek::platform {
namespace {

struct priorities {
  int nice = 0;
  long io = 0;
};

priorities ofThisThread() {
  auto thread = static_cast<id_t>(::gettid());
  return {::getpriority(PRIO_PROCESS, thread), ::syscall(SYS_ioprio_get, 1, thread)};
}

TEST(BackgroundMode, LowersOnlyTheCallingThread) {
  priorities before = ofThisThread(), inside, after;
  // A thread of its own, because the lowered priority is not undone and would stay with the test
  // runner.
  std::thread([&] {
    backgroundMode mode;
    EXPECT_TRUE(mode.active());
    inside = ofThisThread();
  }).join();
  after = ofThisThread();
  EXPECT_EQ(inside.nice, 19);
  EXPECT_EQ(inside.io >> 13, 3);  // the idle I/O class
  EXPECT_EQ(after.nice, before.nice);
  EXPECT_EQ(after.io, before.io);
}

}  // namespace
}  // namespace talvek::platform
