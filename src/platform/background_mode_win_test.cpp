#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "platform/background_mode.h"
#include "platform/background_mode_win_fixture.h"

namespace talvek::platform {
namespace {

TEST(BackgroundMode, BeginsForTheObjectsLifeOnTheCallingThreadOnly) {
  bool active = false;
  threadModeProbe during, afterwards;
  int priorityDuring = 0;
  std::thread([&] {
    {
      backgroundMode mode;
      active = mode.active();
      during = probeThreadMode();
      priorityDuring = GetThreadPriority(GetCurrentThread());
    }
    afterwards = probeThreadMode();
  }).join();
  threadModeProbe here = probeThreadMode();

  if (runningUnderWine()) {
    // Wine (8.0 here) has no background mode: SetThreadPriority refuses
    // THREAD_MODE_BACKGROUND_BEGIN with ERROR_INVALID_PARAMETER, so the object stays
    // inactive, never asks to end the mode, and the thread keeps its normal priority.
    EXPECT_FALSE(active);
    EXPECT_EQ(during.refusal, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(priorityDuring, THREAD_PRIORITY_NORMAL);
    EXPECT_EQ(afterwards.refusal, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    return;
  }
  EXPECT_TRUE(active);
  EXPECT_TRUE(during.background);
  EXPECT_FALSE(afterwards.background);
  EXPECT_EQ(afterwards.refusal, 0u);
  EXPECT_FALSE(here.background);
}

}  // namespace
}  // namespace talvek::platform
