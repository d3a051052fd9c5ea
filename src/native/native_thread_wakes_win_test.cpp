/*
 * Checks the hold against the real message queue of the test's thread: messages are posted,
 * drained with and without a hold, and drained again after the hold is gone.
 */
#include "native/native_thread_wakes_win.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

struct posted {
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  bool operator==(const posted&) const = default;
};

// Empties the queue without blocking and returns what was not held, in order. The null window
// filter takes in thread messages as well as those of the thread's windows.
std::vector<posted> takeThreadMessages(nativeThreadWakes* wakes = nullptr) {
  std::vector<posted> taken;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (wakes && wakes->hold(nativeMessageOf(msg))) continue;
    taken.push_back({msg.message, msg.wParam, msg.lParam});
  }
  return taken;
}

TEST(NativeThreadWakesWin, NestedLoopHoldsAndRestorePostsInOrder) {
  takeThreadMessages();  // what earlier tests left
  DWORD thread = GetCurrentThreadId();
  ASSERT_TRUE(PostThreadMessageW(thread, WM_APP + 1125, 7, 8));
  ASSERT_TRUE(PostThreadMessageW(thread, WM_USER + 1, 0, 0));
  ASSERT_TRUE(PostThreadMessageW(thread, WM_APP + 2, 9, 10));
  {
    nativeThreadWakes wakes;
    EXPECT_EQ(takeThreadMessages(&wakes), (std::vector<posted>{{WM_USER + 1, 0, 0}}));
    ASSERT_EQ(wakes.held().size(), 2u);
    EXPECT_EQ(wakes.held()[0].Message, WM_APP + 1125u);
    // Held messages are out of the queue until they are restored, so a second drain finds nothing.
    EXPECT_EQ(takeThreadMessages(), std::vector<posted>{});
  }
  // The destructor of wakes has posted both again, in their first order.
  EXPECT_EQ(takeThreadMessages(),
            (std::vector<posted>{{WM_APP + 1125, 7, 8}, {WM_APP + 2, 9, 10}}));
}

}  // namespace
}  // namespace talvek
