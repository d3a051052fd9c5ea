// GoogleTest and windows.h come first through the GUI test helpers.
#include "native/native_gui_win_fixture.h"
// After them:
#include <thread>

#include "app_window/frame.h"
#include "app_window/gui_win_fixture.h"
#include "native/splash_picture.h"
#include "native/startup_splash.h"

namespace talvek {
namespace {

TEST(StartupSplashWin, ANoActivateTopmostRoundWindowOnItsOwnThreadClosedOnceFromOthers) {
  if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
  auto placed = placeStartupSplash(appMonitorWorkArea(nullptr), windowDPI(nullptr));
  ASSERT_TRUE(placed);
  // Taken before the splash starts, to show afterwards that opening it did not take the
  // foreground.
  HWND foreground = GetForegroundWindow();
  auto splash = startStartupSplash(true);
  ASSERT_TRUE(splash);

  HWND window = FindWindowW(L"TALVEKStartupSplash", L"TALVEK POS · Opening");
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(IsWindowVisible(window));
  // The mask joins no-activate (0x08000000), tool window (0x80) and topmost (0x8).
  EXPECT_EQ(GetWindowLongW(window, GWL_EXSTYLE) & 0x08000088, 0x08000088);
  // WS_CHILD and WS_CAPTION are in the mask so that the comparison also proves them absent.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_POPUP | WS_CHILD | WS_CAPTION | WS_VISIBLE),
            WS_POPUP | WS_VISIBLE);
  RECT rect{};
  GetWindowRect(window, &rect);
  EXPECT_EQ((frameRect{rect.left, rect.top, rect.right, rect.bottom}), placed->window);
  EXPECT_NE(GetWindowThreadProcessId(window, nullptr), GetCurrentThreadId());
  EXPECT_EQ(GetForegroundWindow(), foreground);
  EXPECT_NE(GetForegroundWindow(), window);

  std::int32_t size = placed->window.width();
  // GetWindowRgn copies into an existing region, so an empty one is made first.
  HRGN region = CreateRectRgn(0, 0, 0, 0);
  EXPECT_NE(GetWindowRgn(window, region), ERROR);
  // The corner lies outside the circle, while the middle of the top edge lies inside it.
  EXPECT_FALSE(PtInRegion(region, 2, 2));
  EXPECT_TRUE(PtInRegion(region, size / 2, 1));
  EXPECT_TRUE(PtInRegion(region, size / 2, size / 2));
  DeleteObject(region);

  windowPicture picture = captureWindow(window);
  splashColors colors = startupSplashColors(true);
  EXPECT_EQ(picture.pixel(size / 2, 0), colors.line);
  EXPECT_EQ(picture.pixel(size / 2, 2), colors.background);
  EXPECT_TRUE(savePicturePNG(picture, windowsScreenshotFolder() / "splash.png"));

  std::thread first(closeStartupSplash);
  std::thread second(closeStartupSplash);
  first.join();
  second.join();
  // The window is destroyed on the splash thread some time after the request, so IsWindow is asked
  // only once that thread has ended.
  waitStartupSplashEnded(splash);
  EXPECT_FALSE(IsWindow(window));
  // With the splash gone, another close must do no harm.
  closeStartupSplash();

  // The window class stays registered; the next splash opens all the same.
  auto again = startStartupSplash(false);
  ASSERT_TRUE(again);
  closeStartupSplash();
  waitStartupSplashEnded(again);
}

}  // namespace
}  // namespace talvek
