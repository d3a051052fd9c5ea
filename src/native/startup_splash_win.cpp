/*
 * Shows the startup splash on Windows from a detached thread that creates a round topmost window,
 * paints it and pumps its messages until it is closed. The window procedure reaches its state
 * through the window's user data, which points at a struct on that thread's stack. Other threads
 * only post WM_CLOSE, because a window must be destroyed by the thread that created it. The caller
 * gets its answer through shown before the message loop starts, and ended is set after the loop.
 */
#include <windows.h>

#include <chrono>
#include <thread>

#include "app_window/frame.h"
#include "native/gdi_canvas_win.h"
#include "native/native_motion.h"
#include "native/splash_picture.h"
#include "native/startup_splash_thread.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

const wchar_t* const splashClass = L"TALVEKStartupSplash";
constexpr UINT_PTR orbTimer = 1;

// The splash window's state, on the splash thread's stack for the window's life.
struct splashWindow {
  HWND window = nullptr;
  splashPicture picture;
  std::chrono::steady_clock::time_point started;
  bool moving = false;

  void paint(HDC dc) {
    gdiCanvas canvas(dc);
    paintStartupSplash(canvas, picture, loadingTime(started, moving));
  }
};

LRESULT CALLBACK startupSplashProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* splash = reinterpret_cast<splashWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // Messages sent during CreateWindowExW come before the pointer is stored, and those after
  // WM_DESTROY come once it is cleared, so both get the default handling.
  if (splash == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  switch (message) {
    case WM_DESTROY:
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      PostQuitMessage(0);
      return 0;
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(window, &ps);
      splash->paint(dc);
      EndPaint(window, &ps);
      return 0;
    }
    // Here the sender supplies the device context in wParam, so BeginPaint is not used.
    case WM_PRINTCLIENT:
      splash->paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_TIMER: {
      // The orb comes to rest with the tick after 4.8 seconds.
      if (std::chrono::steady_clock::now() - splash->started > std::chrono::milliseconds(4800))
        KillTimer(window, orbTimer);
      // The tick that stops the timer still gets here, so the orb is drawn once more in its
      // resting state.
      frameRect area = splashOrbArea(splash->picture.scale);
      RECT orb{area.Left, area.Top, area.Right, area.Bottom};
      InvalidateRect(window, &orb, FALSE);
      return 0;
    }
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

bool registerSplashClass() {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DROPSHADOW;
  windowClass.lpfnWndProc = startupSplashProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  windowClass.lpszClassName = splashClass;
  return RegisterClassExW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// The splash thread from the logo to the end of its message loop; shown is answered
// once the window is on screen or has failed.
void runSplash(const std::shared_ptr<startupSplash>& splash, bool dark, std::promise<bool>& shown) {
  if (!registerSplashClass()) return shown.set_value(false);
  double dpi = windowDPI(nullptr);
  auto placed = placeStartupSplash(appMonitorWorkArea(nullptr), dpi > 0 ? dpi : 96);
  if (!placed) return shown.set_value(false);
  auto picture = makeSplashPicture(dark, placed->scale);
  if (!picture) return shown.set_value(false);

  splashWindow view{.picture = std::move(*picture)};
  const frameRect& rect = placed->window;
  std::wstring title = platform::wideText(splashTitle);
  view.window =
      CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_TOPMOST | WS_EX_TOOLWINDOW, splashClass,
                      title.c_str(), WS_POPUP, rect.Left, rect.Top, rect.width(), rect.height(),
                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (view.window == nullptr) return shown.set_value(false);
  // Stored before the splash becomes current, so that a posted WM_CLOSE finds its state.
  SetWindowLongPtrW(view.window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&view));
  HWND window = view.window;
  // Captures the handle rather than view, since the splash object can outlive this stack frame.
  splash->postClose = [window] { PostMessageW(window, WM_CLOSE, 0, 0); };
  makeCurrentSplash(splash);

  view.started = std::chrono::steady_clock::now();
  view.moving = nativeLoadingMotion();
  if (view.moving) SetTimer(window, orbTimer, 40, nullptr);
  std::int32_t size = view.picture.size;
  // An elliptic region leaves out its right and bottom edges, hence the extra pixel.
  HRGN round = CreateEllipticRgn(0, 0, size + 1, size + 1);
  // Once SetWindowRgn succeeds the system owns the region; it is deleted here only on failure.
  if (SetWindowRgn(window, round, FALSE) == 0) DeleteObject(round);
  ShowWindow(window, SW_SHOWNOACTIVATE);
  // Sends WM_PAINT at once, so the picture is drawn before shown reports true.
  UpdateWindow(window);
  shown.set_value(true);

  MSG message;
  // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  forgetCurrentSplash(splash.get());
}

}  // namespace

void startSplashThread(std::shared_ptr<startupSplash> splash, bool dark, std::promise<bool> shown) {
  std::thread([splash = std::move(splash), dark, shown = std::move(shown)]() mutable {
    runSplash(splash, dark, shown);
    // Reached after a failed start too, so whoever waits for the end is released either way.
    splash->ended.set_value();
  }).detach();
}

}  // namespace talvek
