/*
 * Registers, creates and clips popup windows, and fetches messages for nested loops. A class must
 * be registered before a popup of it is created. The message function keeps the browser host's
 * wakes out of a nested loop and passes a quit outward, so that each enclosing loop ends in turn.
 */
#include "native/native_window_win.h"

#include "native/native_thread_wakes_win.h"
#include "platform/text_win.h"

namespace talvek {

bool registerNativeClass(const wchar_t* name, WNDPROC procedure, bool programIcon) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW known{};
  known.cbSize = sizeof known;
  // A class that exists already is left as it is, with the procedure and icon of its first
  // registration.
  if (GetClassInfoExW(instance, name, &known)) return true;
  WNDCLASSEXW registration{};
  registration.cbSize = sizeof registration;
  registration.style = CS_DROPSHADOW;
  registration.lpfnWndProc = procedure;
  registration.hInstance = instance;
  registration.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  registration.lpszClassName = name;
  if (programIcon) {
    registration.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(1));
    registration.hIconSm = registration.hIcon;
  }
  return RegisterClassExW(&registration) != 0;
}

HWND createNativePopup(const wchar_t* className, std::string_view title, const frameRect& rect,
                       HWND owner) {
  std::wstring text = platform::wideText(title);
  // Without WS_VISIBLE the window starts hidden, and being layered it also needs its alpha set
  // before it appears.
  return CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_LAYERED | WS_EX_COMPOSITED, className,
                         text.c_str(), WS_POPUP | WS_CLIPCHILDREN, rect.Left, rect.Top,
                         rect.width(), rect.height(), owner, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

void clipNativePopup(HWND window, std::int32_t width, std::int32_t height, std::int32_t corner) {
  // The region leaves out its right and bottom edges, hence the extra pixel: a 300 x 200 window
  // gets 301 x 201.
  HRGN region = CreateRoundRectRgn(0, 0, width + 1, height + 1, corner, corner);
  // The window owns the region once it is set.
  if (region != nullptr && !SetWindowRgn(window, region, TRUE)) DeleteObject(region);
}

bool nextNativeMessage(MSG& msg, nativeThreadWakes& wakes) {
  for (;;) {
    BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0) {
      // GetMessageW has taken the quit off the queue; posting it again with the same exit code
      // lets the outer loop see it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    // A failure is -1, not 0, and leaves no message to handle, so it is tested before msg is read.
    if (got == -1) return false;
    if (!wakes.hold(nativeMessageOf(msg))) return true;
  }
}

}  // namespace talvek
