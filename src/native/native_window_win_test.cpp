/*
 * Tests the popup helpers on real windows: the fixture registers one class, creates an owner and a
 * popup of it, and destroys them after each test. One test reads back the popup's styles, title
 * and clipping region, the other runs the nested message fetch over a queue that holds a thread
 * message, a window message and a quit.
 */
#include "native/native_window_win.h"

#include <gtest/gtest.h>

#include "app_window/gui_win_fixture.h"
#include "native/native_thread_wakes_win.h"

namespace talvek {
namespace {

const wchar_t testClass[] = L"TALVEKNativeWindowTest";

class NativeWindowWin : public ::testing::Test {
 protected:
  void SetUp() override {
    // Without a display the test is skipped, but TearDown still runs, hence its null checks.
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    ASSERT_TRUE(registerNativeClass(testClass, DefWindowProcW, true));
    ASSERT_TRUE(registerNativeClass(testClass, DefWindowProcW, true));  // once per process
    owner = CreateWindowExW(0, testClass, L"owner", WS_OVERLAPPEDWINDOW, 100, 100, 600, 500,
                            nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(owner, nullptr);
    // The rectangle gives edges, not a size: 500 - 200 by 350 - 150 makes the 300 x 200 that the
    // clipping below uses.
    popup = createNativePopup(testClass, "TALVEK POS · test", {200, 150, 500, 350}, owner);
    ASSERT_NE(popup, nullptr);
  }
  void TearDown() override {
    // The popup goes first, because destroying the owner would destroy its owned windows too and
    // leave this handle stale.
    if (popup) DestroyWindow(popup);
    if (owner) DestroyWindow(owner);
    pumpWaiting();
  }

  HWND owner = nullptr;
  HWND popup = nullptr;
};

TEST_F(NativeWindowWin, PopupIsAHiddenRoundedLayeredToolWindowOfTheOwner) {
  EXPECT_FALSE(IsWindowVisible(popup));
  EXPECT_EQ(GetWindow(popup, GW_OWNER), owner);
  // Tool window 0x80, layered 0x80000 and composited 0x2000000 add up to the expected value.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(popup, GWL_EXSTYLE)) &
                (WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_COMPOSITED),
            0x02080080u);
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(popup, GWL_STYLE)) & (WS_POPUP | WS_CLIPCHILDREN),
            0x82000000u);
  EXPECT_EQ(GetClassLongPtrW(popup, GCL_STYLE) & CS_DROPSHADOW, CS_DROPSHADOW);
  wchar_t title[64];
  GetWindowTextW(popup, title, 64);
  EXPECT_STREQ(title, L"TALVEK POS \u00B7 test");

  clipNativePopup(popup, 300, 200, 22);
  // GetWindowRgn copies into a region that must exist already, so an empty one is made first; this
  // copy belongs to the test.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  ASSERT_NE(GetWindowRgn(popup, region), ERROR);
  EXPECT_FALSE(PtInRegion(region, 0, 0));  // the corner is cut off
  EXPECT_TRUE(PtInRegion(region, 150, 100));
  // The corner ellipse is 22 wide, so its curve meets the top edge at x = 11, the first part of
  // that edge surely inside.
  EXPECT_TRUE(PtInRegion(region, 11, 0));
  DeleteObject(region);
}

TEST_F(NativeWindowWin, NestedLoopHoldsThreadMessagesAndPassesTheQuitOn) {
  DWORD thread = GetCurrentThreadId();
  // Clears messages left from creating the windows, so that the fetches below meet only the three
  // posted here.
  pumpWaiting();
  PostThreadMessageW(thread, WM_APP + 5, 0, 0);
  PostMessageW(popup, WM_USER + 3, 0, 0);
  // A quit is reported only once the posted messages have been taken, so it comes last.
  PostQuitMessage(7);
  nativeThreadWakes wakes;
  MSG msg;
  // One call passes over the thread message, storing it in wakes, and returns the window's
  // message.
  ASSERT_TRUE(nextNativeMessage(msg, wakes));
  EXPECT_EQ(msg.message, WM_USER + 3u);
  EXPECT_FALSE(nextNativeMessage(msg, wakes));
  ASSERT_EQ(wakes.held().size(), 1u);
  EXPECT_EQ(wakes.held()[0].Message, WM_APP + 5u);
  // The quit is there again for the outer loop.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, static_cast<UINT>(WM_QUIT));
  EXPECT_EQ(msg.wParam, 7u);
  // Restoring before the pump lets the held message be drained here instead of being posted by the
  // destructor afterwards.
  wakes.restore();
  pumpWaiting();
}

}  // namespace
}  // namespace talvek
