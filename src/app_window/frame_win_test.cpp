/*
 * Drives the frame on a real Win32 window and checks its style, geometry, close handling and
 * queue. Calls that change the window from its own thread take effect before they return, so their
 * results are compared at once, while posted messages need pumpUntil or pumpWaiting to be
 * delivered. Handlers and the published queue are global to the process, so the fixture clears
 * them after each test.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "app_window/gui_win_fixture.h"

namespace talvek {
namespace {

using nlohmann::json;

frameRect windowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return {r.left, r.top, r.right, r.bottom};
}

// A plain top-level window with the frame installed, opened the way the application
// opens its window.
class FrameWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip still runs TearDown, with window null.
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    window = openTestWindow(L"TALVEKFrameTest", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                            640, 480);
    ASSERT_NE(window, nullptr) << "no window (is DISPLAY set for Wine?)";
    installAppFrame(window);
    startAppWindow(window, 500, 400);
  }
  void TearDown() override {
    // This comes before DestroyWindow because destroying a visible window sends it position
    // messages, and the frame would then call handlers whose captured locals no longer exist.
    appClose() = {};
    appFrame() = {};
    publishAppUIQueue(nullptr);
    if (window != nullptr && IsWindow(window)) DestroyWindow(window);
  }

  frameRect restoredRect() const { return centeredAppRect(appMonitorWorkArea(window), 500, 400); }

  HWND window = nullptr;
};

TEST_F(FrameWindows, FramelessMaximisedOnTheWorkAreaWithTheCentredRestoreSize) {
  // WS_CAPTION is two bits and both must be clear. The thick frame and the maximise box have to
  // survive the removal of the caption.
  LONG style = GetWindowLongW(window, GWL_STYLE);
  EXPECT_EQ(style & WS_CAPTION, 0);
  EXPECT_NE(style & WS_THICKFRAME, 0);
  EXPECT_NE(style & WS_MAXIMIZEBOX, 0);

  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_TRUE(appWindowMaximized(window));
  EXPECT_EQ(windowRect(window), appMonitorWorkArea(window));
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, appMonitorWorkArea(window).width());  // no band when maximised

  MINMAXINFO limits{};
  // Sent directly to read the limits the frame fills in, without having to maximise or drag the
  // window.
  SendMessageW(window, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
  EXPECT_EQ(limits.ptMaxSize.x, appMonitorWorkArea(window).width());
  EXPECT_EQ(limits.ptMaxSize.y, appMonitorWorkArea(window).height());
  EXPECT_EQ(limits.ptMinTrackSize.x, minimumWindowWidth);
  EXPECT_EQ(limits.ptMinTrackSize.y, minimumWindowHeight);

  ASSERT_TRUE(appWindowAction(window, "maximize"));
  EXPECT_FALSE(appWindowMaximized(window));
  EXPECT_EQ(windowRect(window), restoredRect());
  RECT proposed{10, 20, 500, 400};
  // With wParam FALSE, lParam points to a single rectangle. Each side must move inwards by 4,
  // which applies here because the window has just been restored.
  SendMessageW(window, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&proposed));
  EXPECT_EQ(proposed.left, 14);
  EXPECT_EQ(proposed.top, 24);
  EXPECT_EQ(proposed.right, 496);
  EXPECT_EQ(proposed.bottom, 396);

  ASSERT_TRUE(appWindowAction(window, "minimize"));
  EXPECT_TRUE(IsIconic(window));
  bringAppWindowToFront(window);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(appWindowAction(window, "state"));
  EXPECT_FALSE(appWindowAction(window, "spin"));
}

TEST_F(FrameWindows, GesturesMeasureFromWhereTheyBegan) {
  ASSERT_TRUE(
      appWindowRequest(window, {{"action", "begin-gesture"}, {"id", "g1"}, {"mode", "top-left"}}));
  // Beginning a gesture on the maximised window restores it first, so the offsets below count from
  // the centred rectangle.
  EXPECT_FALSE(appWindowMaximized(window));
  frameRect start = restoredRect();
  ASSERT_EQ(windowRect(window), start);
  ASSERT_TRUE(appWindowRequest(
      window, {{"action", "update-gesture"}, {"id", "g1"}, {"dx", 30}, {"dy", -20}}));
  EXPECT_EQ(windowRect(window), movedFrame(start, "top-left", 30, -20));
  // The same gesture goes on, measured from start: the dy of 0 puts the top back at start.Top and
  // cancels the earlier -20, while the dx of 900 is cut off at the minimum width.
  ASSERT_TRUE(appWindowRequest(
      window, {{"action", "update-gesture"}, {"id", "g1"}, {"dx", 900}, {"dy", 0}}));
  frameRect narrow = windowRect(window);
  EXPECT_EQ(narrow,
            (frameRect{start.Right - minimumWindowWidth, start.Top, start.Right, start.Bottom}));

  // In order: an id that was not begun, a missing dx, an offset above 10000 and an unknown mode.
  // Each must be refused without moving the window.
  for (const json& body :
       {json{{"action", "update-gesture"}, {"id", "g2"}, {"dx", 1}, {"dy", 1}},
        json{{"action", "update-gesture"}, {"id", "g1"}, {"dy", 1}},
        json{{"action", "update-gesture"}, {"id", "g1"}, {"dx", 10000.5}, {"dy", 1}},
        json{{"action", "begin-gesture"}, {"id", "g3"}, {"mode", "sideways"}}}) {
    EXPECT_FALSE(appWindowRequest(window, body)) << body.dump();
  }
  EXPECT_EQ(windowRect(window), narrow);
}

TEST_F(FrameWindows, CloseMessagesFollowTheCloseFlow) {
  int handled = 0;
  appClose().appCloseHandler = [&](windowHandle, const std::string&) { ++handled; };
  PostMessageW(window, WM_CLOSE, 0, 0);
  // The message is posted, so the handler runs while pumping and not inside PostMessageW.
  ASSERT_TRUE(pumpUntil([&] { return handled == 1; }));
  EXPECT_TRUE(IsWindow(window));

  // A second close while the interface prepares its receipts is ignored.
  ASSERT_TRUE(appWindowAction(window, "close"));
  // Delivers the posted close, so that an unchanged count means it was ignored and not that it is
  // still waiting.
  pumpWaiting();
  EXPECT_EQ(handled, 1);
  EXPECT_TRUE(IsWindow(window));

  // These two flags stand in for the interface finishing its work; the next close then goes
  // through to default handling, which destroys the window.
  appClose().closeActive = false;
  appClose().closeApproved = true;
  postAppWindowClose(window);
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); }));
}

TEST_F(FrameWindows, SignInWindowsFollowAndCloseWithTheWindow) {
  std::vector<windowHandle> positioned;
  int cancelled = 0;
  appFrame().positionNativeLogin = [&](windowHandle w) { positioned.push_back(w); };
  // Claiming the window as a sign-in owner makes a close cancel the sign-in and destroy the window
  // directly, without the close handler.
  appFrame().isSignInOwner = [this](windowHandle w) { return w == window; };
  appFrame().cancelNativeLogin = [&](windowHandle) { ++cancelled; };
  appClose().appCloseHandler = [](windowHandle, const std::string&) {
    ADD_FAILURE() << "the close flow ran over a sign-in";
  };

  // WM_WINDOWPOSCHANGED is sent from within SetWindowPos, so the callback has already run when the
  // call returns and no pumping is needed.
  SetWindowPos(window, nullptr, 10, 10, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  ASSERT_FALSE(positioned.empty());
  EXPECT_EQ(positioned.back(), window);

  PostMessageW(window, WM_CLOSE, 0, 0);
  EXPECT_TRUE(pumpUntil([&] { return !IsWindow(window); }));
  EXPECT_EQ(cancelled, 1);
}

TEST_F(FrameWindows, QueueTasksFromOtherThreadsRunOnTheWindowThread) {
  auto queue = std::make_shared<appUIQueue>(window);
  publishAppUIQueue(queue);
  DWORD windowThread = GetCurrentThreadId();
  std::vector<std::string> ran;
  bool onWindowThread = true;
  std::thread other([&] {
    queue->dispatch([&] {
      onWindowThread = onWindowThread && GetCurrentThreadId() == windowThread;
      ran.push_back("first");
      queue->dispatch([&] { ran.push_back("nested"); });
    });
    queue->dispatch([&] { ran.push_back("second"); });
  });
  // Joining before pumping means both outer tasks are queued before either runs, which fixes their
  // order. It also means that the tasks do not run alongside the other thread, so ran needs no
  // lock.
  other.join();
  ASSERT_TRUE(pumpUntil([&] { return ran.size() == 3; }));
  // A task dispatched by a running task goes behind those already waiting, so "nested" comes after
  // "second".
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "nested"}));
  EXPECT_TRUE(onWindowThread);

  // The queue message of a window whose queue is not the published one runs nothing.
  publishAppUIQueue(std::make_shared<appUIQueue>(nullptr));
  // The wake-up still reaches the window, but the published queue belongs to no window, so "late"
  // must stay unrun.
  queue->dispatch([&] { ran.push_back("late"); });
  pumpWaiting();
  EXPECT_EQ(ran.size(), 3u);
}

}  // namespace
}  // namespace talvek
