// GoogleTest and windows.h come first through the GUI test helpers.
#include "native/native_gui_win_fixture.h"
// After them:
#include <vector>

#include "app_window/frame.h"
#include "app_window/gui_win_fixture.h"
#include "native/native_appearance.h"
#include "native/native_motion.h"
#include "native/update_window.h"
#include "native/update_window_fixture.h"
#include "native/update_window_model.h"

namespace talvek {
namespace {

// Null until the window is visible, so a script can wait on it for the window to be really shown.
HWND updateWindow() {
  HWND window = FindWindowW(L"TALVEK_POS_Update", L"TALVEK POS · Installing update");
  return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// The window's model as the window thread builds it, for the places of the elements.
struct shownModel {
  // 96 DPI is scale 1, so 144 gives 1.5. Motion is off because only sizes and places are read from
  // it.
  updateWindowModel model{"6.7.0", windowDPI(nullptr) / 96.0, false};
  const updateWindowLayout& layout() const { return model.layout(); }
};

class UpdateWindowWin : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
  }

  // Runs the window on a desktop of the test's own with the script's steps; a stuck
  // script lets the work end and takes the window down.
  status show(heldUpdateWork& work, const std::function<void(windowScript&)>& steps,
              bool dark = false) {
    // Hides the fixture's member of the same name inside this method.
    status shown;
    onOwnDesktop([&] {
      // Set before the window exists so that its first paint uses it, and put back below because
      // it is shared with other tests.
      nativeAppearance() = {.darkAppearance = dark};
      windowScript script([&] {
        // The work is let go first, since a window whose work runs refuses to close. DestroyWindow
        // then bypasses the model.
        work.release();
        if (HWND window = updateWindow()) DestroyWindow(window);
      });
      // The steps are laid down beforehand, because nativeUpdateWindow returns only after the
      // window has ended.
      steps(script);
      shown = nativeUpdateWindow("6.7.0", work.work());
      // Fails when a step never came true and the window had to be taken down.
      EXPECT_TRUE(script.finished());
      nativeAppearance() = {};
    });
    return shown;
  }

  // Close box, close message, Enter, Escape and a click, all sent while the work runs.
  static void tryToClose(HWND window) {
    // Posted, not sent: the window's own loop handles these after the step has returned, so the
    // caller must wait before it looks.
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageW(window, WM_CLOSE, 0, 0);
    for (WPARAM key : {VK_RETURN, VK_ESCAPE}) {
      PostMessageW(window, WM_KEYDOWN, key, 1);
      PostMessageW(window, WM_KEYUP, key, 0xC0000001);
    }
    postClick(window, 40, 40);
  }

  shownModel shown;
};

TEST_F(UpdateWindowWin, ClosingIsIgnoredWhileWorkingAndAClickEndsAFailure) {
  // The code 5 travels with the text, so the test can see that the whole error comes back.
  heldUpdateWork work(fail(updateFailure, 5));
  const updateWindowLayout& l = shown.layout();
  windowPicture working, failed;
  RECT rect{};
  LONG style = 0, extended = 0;
  // Started at 1, so that the zeros expected below must come from the window class.
  ULONG_PTR classStyle = 1, brush = 1, icon = 1;
  bool stayed = false;
  status result = show(work, [&](windowScript& script) {
    script.then([&] { return updateWindow() != nullptr && work.reported(); })
        .run([&] {
          HWND window = updateWindow();
          GetWindowRect(window, &rect);
          style = GetWindowLongW(window, GWL_STYLE);
          extended = GetWindowLongW(window, GWL_EXSTYLE);
          classStyle = GetClassLongPtrW(window, GCL_STYLE);
          brush = GetClassLongPtrW(window, GCLP_HBRBACKGROUND);
          icon = GetClassLongPtrW(window, GCLP_HICON);
          working = captureClient(window);
          tryToClose(window);
        })
        .then([n = 0]() mutable { return ++n > 10; })
        .run([&] {
          // Eleven polls have passed since the attempts, which gives the loop time to handle them.
          // Only then does a window that is still there mean something.
          stayed = updateWindow() != nullptr;
          work.release();
        })
        .then([&] { return work.ended(); })
        .then([n = 0]() mutable { return ++n > 5; })
        .run([&] {
          // Taken after a few more polls, so that the failure has had time to be painted.
          failed = captureClient(updateWindow());
          // The same click that was ignored during the work now ends the window and lets show
          // return.
          postClick(updateWindow(), 40, 40);
        });
  });

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (error{updateFailure, 5}));
  EXPECT_EQ(work.runs(), 1);
  EXPECT_TRUE(stayed);
  // The system adds the two masked bits. The rest is popup 0x80000000, caption 0x00C00000, system
  // menu 0x00080000 and minimise box 0x00020000, together 0x80CA0000.
  EXPECT_EQ(style & ~WS_VISIBLE & ~WS_CLIPSIBLINGS, static_cast<LONG>(0x80CA0000));
  EXPECT_EQ(extended & WS_EX_APPWINDOW, WS_EX_APPWINDOW);
  EXPECT_EQ(classStyle, 0u);
  EXPECT_EQ(brush, 0u);
  EXPECT_EQ(icon, 0u);
  EXPECT_EQ((frameRect{rect.left, rect.top, rect.right, rect.bottom}),
            placeUpdateWindow(primaryWorkArea(), shown.model.width(), shown.model.height()));

  // The picture must reach past the bar before its pixels are read.
  ASSERT_GT(working.width, l.bar.Right);
  EXPECT_TRUE(savePicturePNG(working, windowsScreenshotFolder() / "update-window-working.png"));
  EXPECT_TRUE(savePicturePNG(failed, windowsScreenshotFolder() / "update-window-failed.png"));
  const nativePalette& p = lightNativePalette;
  EXPECT_EQ(working.pixel(2, 2), p.background);
  EXPECT_EQ(working.pixel(l.bar.Left + 1, l.bar.Top), p.accent);
  EXPECT_EQ(working.pixel(l.bar.Right - 1, l.bar.Top), p.line);
  // The failure stops the bar where it was, without the orb and the dots, and shows the
  // problem where the message was.
  std::int32_t middle = (l.bar.Top + l.bar.Bottom) / 2;
  // At scale 1.5, for example, the bar is 573 wide from 42: 573 × 42 / 100 = 240, so the fill ends
  // at 282.
  std::int32_t fillRight = l.bar.Left + l.bar.width() * 42 / 100;
  // Two pixels to each side of the end, so that its exact rounding does not matter.
  EXPECT_EQ(failed.pixel(fillRight - 2, middle), p.accent);
  EXPECT_EQ(failed.pixel(fillRight + 2, middle), p.line);
  // Just above the end of the fill, where the orb sits while the work runs.
  EXPECT_EQ(failed.pixel(fillRight, l.bar.Top - 3), p.background);
  bool messageChanged = false;
  // One differing pixel is enough, and the search stops there.
  for (std::int32_t y = l.message.Top; y < l.message.Bottom && !messageChanged; ++y)
    for (std::int32_t x = l.message.Left; x < working.width && !messageChanged; ++x)
      messageChanged = working.pixel(x, y) != failed.pixel(x, y);
  EXPECT_TRUE(messageChanged);
}

TEST_F(UpdateWindowWin, EnterEscapeOrTheCloseBoxEndAFailure) {
  // Two key codes and one system command share the list; the step below tells them apart.
  for (UINT way : {UINT(VK_RETURN), UINT(VK_ESCAPE), UINT(SC_CLOSE)}) {
    // This work ends without being released: the script just waits for its end.
    heldUpdateWork work(fail("The update helper is still running."), false);
    status result = show(
        work,
        [&](windowScript& script) {
          script.then([&] { return updateWindow() != nullptr && work.ended(); })
              .then([n = 0]() mutable { return ++n > 3; })
              .run([&] {
                HWND window = updateWindow();
                if (way == SC_CLOSE) {
                  // The default handling turns this into WM_CLOSE, as a real press on the close
                  // box does.
                  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
                } else {
                  PostMessageW(window, WM_KEYDOWN, way, 1);
                }
              });
        },
        true);
    ASSERT_FALSE(result) << way;
    // The way of closing does not change the outcome that is handed back.
    EXPECT_EQ(result.error().text, "The update helper is still running.") << way;
  }
}

TEST_F(UpdateWindowWin, SuccessClosesTheWindowOnItsOwnAfterFourHundredMilliseconds) {
  heldUpdateWork work({});
  bool clickIgnored = false;
  status result = show(work, [&](windowScript& script) {
    // A click means nothing while the work runs, nor after it succeeded.
    script.then([&] { return updateWindow() != nullptr && work.reported(); })
        .run([&] { postClick(updateWindow(), 40, 40); })
        .then([n = 0]() mutable { return ++n > 5; })
        .run([&] {
          // Read before the work is released, so a window that is gone here was closed by the
          // click.
          clickIgnored = updateWindow() != nullptr;
          work.release();
        })
        .then([&] { return work.ended(); })
        .run([&] { postClick(updateWindow(), 40, 40); });
  });
  auto returned = heldUpdateWork::clock::now();
  EXPECT_TRUE(result);
  EXPECT_TRUE(clickIgnored);
  // This also covers the click sent after the success: had it closed the window, less than the
  // delay would have passed. There is no upper limit, as taking the window down adds time.
  EXPECT_GE(returned - work.endedAt(), updateSelfCloseDelay);
  EXPECT_EQ(updateWindow(), nullptr);
}

// The bar's band twice, a few ticks apart, while the work runs: it moves only when the
// system lets client areas animate.
TEST_F(UpdateWindowWin, TheBarAnimatesOnlyWithClientAreaAnimations) {
  BOOL saved = FALSE;
  SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &saved, 0);
  auto restore = [saved] {
    // The new value travels in the pointer argument itself. The final 0 keeps the change out of
    // the user's profile.
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                          reinterpret_cast<void*>(static_cast<UINT_PTR>(saved)), 0);
  };
  const frameRect& band = shown.layout().animationBand;
  for (bool motion : {true, false}) {
    SystemParametersInfoW(SPI_SETCLIENTAREAANIMATION, 0,
                          reinterpret_cast<void*>(static_cast<UINT_PTR>(motion)), 0);
    // Checked before a window opens, because the model takes its motion once, when it is built.
    if (nativeLoadingMotion() != motion) {
      restore();
      GTEST_SKIP() << "the animation setting cannot be changed";
    }
    heldUpdateWork work({});
    std::vector<windowPicture> pictures;
    auto takeBand = [&] {
      HWND window = updateWindow();
      // 440 pixels stay inside the client area even at scale 1, where the window is 490 wide with
      // its frame.
      RECT r{band.Left, band.Top, band.Left + 440, band.Bottom};
      MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&r), 2);
      // Paints what is pending at once, so that the screen is up to date when it is captured.
      UpdateWindow(window);
      pictures.push_back(captureScreen(r));
    };
    status result = show(work, [&](windowScript& script) {
      script.then([&] { return updateWindow() != nullptr && work.reported(); })
          .then([n = 0]() mutable { return ++n > 3; })
          .run(takeBand)
          .then([n = 0]() mutable { return ++n > 10; })
          .run(takeBand)
          .run([&] { work.release(); });
    });
    EXPECT_TRUE(result);
    EXPECT_EQ(pictures.size(), 2u);
    // A plain condition and not an ASSERT, which would leave the test before the system setting is
    // restored.
    if (pictures.size() == 2) {
      // The pictures must differ with motion and be equal without it.
      EXPECT_EQ(pictures[0].words != pictures[1].words, motion) << motion;
    }
  }
  restore();
}

// A CBT hook that refuses the creation of update windows.
LRESULT CALLBACK refuseUpdateWindows(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_CREATEWND) {
    const auto* create = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
    const wchar_t* name = create->lpcs->lpszClass;
    // A class can also be given as an atom instead of a string, so that is ruled out before the
    // name is read. Returning 1 makes CreateWindowExW fail.
    if (!IS_INTRESOURCE(name) && std::wstring_view(name) == L"TALVEK_POS_Update") return 1;
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

TEST_F(UpdateWindowWin, AWindowThatCannotBeCreatedRunsNoWork) {
  heldUpdateWork work({}, false);
  status result;
  onOwnDesktop([&] {
    // Limited to this thread, which is the one that creates the window.
    HHOOK hook = SetWindowsHookExW(WH_CBT, refuseUpdateWindows, nullptr, GetCurrentThreadId());
    // Leaves only the lambda. The result then still stands for success, and the check after it
    // fails the test.
    ASSERT_NE(hook, nullptr);
    result = nativeUpdateWindow("6.7.0", work.work());
    UnhookWindowsHookEx(hook);
  });
  ASSERT_FALSE(result);
  // Only the beginning is compared, because the system's own reason follows it.
  EXPECT_TRUE(result.error().text.starts_with("Could not open the update window: "))
      << result.error().text;
  // The work must not start before its window exists.
  EXPECT_EQ(work.runs(), 0);
}

}  // namespace
}  // namespace talvek
