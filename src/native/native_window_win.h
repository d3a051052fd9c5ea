#pragma once

// Win32 pieces shared by the views of the form dialog and the choice popup: their
// window classes and windows, the nested message loops and what the fade asks of a
// popup window.

#include <windows.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "app_window/frame.h"
#include "native/native_form_registry.h"
#include "native/native_form_view.h"
#include "native/native_thread_wakes.h"

namespace talvek {

inline constexpr UINT_PTR authErrorTimer = 0x466552;  // paces the error shake
inline constexpr UINT_PTR popupFadeTimer = 0x465553;  // paces a fade
// Posted to a form when its background submit has finished.
inline constexpr UINT submitDoneMessage = WM_APP + 0x466;

// Registers a popup class once per process: drop shadow, arrow cursor, no background
// brush, and with programIcon the program's icon resource 1 as large and small icon.
// Says whether the class exists.
bool registerNativeClass(const wchar_t* name, WNDPROC procedure, bool programIcon);

// A hidden, borderless, layered tool window of the class over rect, owned by owner.
HWND createNativePopup(const wchar_t* className, std::string_view title, const frameRect& rect,
                       HWND owner);

// Clips the window to a rectangle of width x height with rounded corners, when the
// region can be made.
void clipNativePopup(HWND window, std::int32_t width, std::int32_t height, std::int32_t corner);

// Takes the next message a nested loop is to handle; thread messages of the browser
// host are held in wakes meanwhile. False when the loop must end: on WM_QUIT, which is
// posted again for the outer loops, and when GetMessageW fails.
bool nextNativeMessage(MSG& msg, nativeThreadWakes& wakes);

// Whether the message is keyboard or mouse input (dropped while a popup fades out).
inline bool nativeInputMessage(UINT message) {
  return message >= WM_KEYFIRST && message <= WM_MOUSELAST;
}

// The frame of a popup's window procedure: ticks of the fade's timer are answered at once,
// and so are the messages listed while the window fades out; a window missing from the
// registry (open forms or choice popups) goes to DefWindowProcW, the others to their
// view's message(). Nothing is thrown back to the system.
template <class viewType, class registry>
LRESULT popupProcedure(registry& open, HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                       std::initializer_list<UINT> ignoredWhileClosing) {
  try {
    if (message == WM_TIMER && wParam == popupFadeTimer) return 0;
    if (nativeClosing().contains(window) && std::ranges::count(ignoredWhileClosing, message) > 0)
      return 0;
    auto found = open.find(window);
    if (found == open.end()) return DefWindowProcW(window, message, wParam, lParam);
    return static_cast<viewType*>(found->second.view)->message(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

// The fade's side of a Win32 popup window; base is nativeFormView or nativeChoiceView.
// The window is destroyed with the view.
template <class base>
class win32PopupView : public base {
 public:
  ~win32PopupView() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }

  windowHandle handle() override { return window_; }
  bool setAlpha(std::int32_t alpha) override {
    return SetLayeredWindowAttributes(window_, 0, static_cast<BYTE>(alpha), LWA_ALPHA);
  }
  void hideNow() override { ShowWindow(window_, SW_HIDE); }
  frameRect windowRect() override {
    RECT r{};
    GetWindowRect(window_, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  void moveBy(std::int32_t dx, std::int32_t dy) override {
    frameRect r = windowRect();
    SetWindowPos(window_, nullptr, r.Left + dx, r.Top + dy, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  bool startFadeTimer() override {
    fading_ = SetTimer(window_, popupFadeTimer, 15, nullptr) != 0;
    return fading_;
  }
  void stopFadeTimer() override {
    KillTimer(window_, popupFadeTimer);
    fading_ = false;
  }
  void wake() override { PostMessageW(window_, WM_NULL, 0, 0); }

 protected:
  // Shows the window and brings it forward with focus on the control (the window
  // itself when null).
  void showFocused(HWND focus) {
    ShowWindow(window_, SW_SHOW);
    redrawAll();
    SetForegroundWindow(window_);
    SetFocus(focus != nullptr ? focus : window_);
    redrawAll();
  }
  void redrawAll() {
    RedrawWindow(window_, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
  }
  // The fade's loop: the message is dispatched as it stands, input dropped on request.
  bool dispatchNext(nativeThreadWakes& wakes, bool dropInput) {
    MSG msg;
    if (!nextNativeMessage(msg, wakes)) return false;
    if (!(dropInput && nativeInputMessage(msg.message))) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    return true;
  }

  HWND window_ = nullptr;
  bool fading_ = false;  // the fade timer runs: messages go through dispatchNext
};

}  // namespace talvek
