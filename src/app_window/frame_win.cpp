/*
 * Gives a Win32 window a captionless frame by replacing its window procedure, and implements the
 * window operations the rest of the program calls. Messages enter frameWindowProc, frameMessage
 * answers those that concern closing, sizing and the UI queue, and the others go on to the
 * procedure that was there before. That procedure is kept as a property on the window itself, so
 * no table of windows is needed. Close requests and queue wake-ups are posted, so they are handled
 * later on the thread that owns the window.
 */
#include <windows.h>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "app_window/frame_window.h"

namespace talvek {
namespace {

const wchar_t previousProcedureProperty[] = L"TALVEKFramePreviousProcedure";

HWND hwndOf(windowHandle window) { return static_cast<HWND>(window); }

frameRect rectOf(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// The property is set just after the procedure is swapped, so a message that comes in between
// finds none and gets the default handling.
LRESULT callPrevious(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto previous = reinterpret_cast<WNDPROC>(GetPropW(window, previousProcedureProperty));
  if (previous == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  return CallWindowProcW(previous, window, message, wParam, lParam);
}

bool monitorOf(HWND window, MONITORINFO& info) {
  HMONITOR monitor = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
  info = {};
  // GetMonitorInfoW fails unless cbSize is filled in first.
  info.cbSize = sizeof info;
  return monitor != nullptr && GetMonitorInfoW(monitor, &info);
}

LRESULT frameMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // Passing the message on lets default handling destroy the window; returning 0 keeps it open
    // while the close flow decides.
    case WM_CLOSE:
      if (appCloseRequested(window)) return callPrevious(window, message, wParam, lParam);
      return 0;
    case WM_GETMINMAXINFO: {
      MONITORINFO info;
      if (!monitorOf(window, info) || lParam == 0) break;
      auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
      // The maximised position is relative to the monitor, not the desktop: with a 40 pixel task
      // bar along the top it is (0, 40) on whichever monitor this is. Without these limits a
      // captionless window could cover the task bar when maximised.
      limits->ptMaxPosition = {info.rcWork.left - info.rcMonitor.left,
                               info.rcWork.top - info.rcMonitor.top};
      limits->ptMaxSize = {info.rcWork.right - info.rcWork.left,
                           info.rcWork.bottom - info.rcWork.top};
      limits->ptMinTrackSize = {minimumWindowWidth, minimumWindowHeight};
      return 0;
    }
    case WM_WINDOWPOSCHANGED:
      if (appFrame().positionNativeLogin) appFrame().positionNativeLogin(window);
      // Default handling must still see this message, because it is what sends WM_SIZE and
      // WM_MOVE.
      break;
    case WM_NCCALCSIZE:
      // What remains of the rectangle becomes the client area, so the band left around it is where
      // the user can grab an edge. With a band of 4, {10, 20, 500, 400} becomes {14, 24, 496,
      // 396}. A maximised window has no band and its client area fills it.
      if (!IsZoomed(window) && lParam != 0) {
        // The first rectangle of either form of the message is the proposed window.
        RECT* proposed = reinterpret_cast<RECT*>(lParam);
        proposed->left += resizeBand;
        proposed->top += resizeBand;
        proposed->right -= resizeBand;
        proposed->bottom -= resizeBand;
      }
      return 0;
    case uiQueueMessage:
      drainAppUIQueueOf(window);
      return 0;
  }
  return callPrevious(window, message, wParam, lParam);
}

LRESULT CALLBACK frameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // A C++ exception must not unwind through the system code that calls a window procedure, so it
  // ends here and the message counts as handled.
  try {
    return frameMessage(window, message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

template <class function>
function userFunction(const char* name) {
  // GetModuleHandleW adds no reference, so there is nothing to free. A null result means this
  // system lacks the function, and callers must check for it.
  HMODULE user32 = GetModuleHandleW(L"user32.dll");
  return user32 == nullptr
             ? nullptr
             : reinterpret_cast<function>(reinterpret_cast<void*>(GetProcAddress(user32, name)));
}

void askCompositor(HWND window) {
  // Loaded at run time and from the system directory, so the window still opens where the library
  // or the function is absent; it merely lacks these attributes.
  HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (dwm == nullptr) return;
  using setAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  auto set = reinterpret_cast<setAttribute>(
      reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")));
  if (set != nullptr) {
    DWORD roundCorners = 2;
    DWORD borderColour = 0x00202020;
    set(window, 33, &roundCorners, sizeof roundCorners);
    set(window, 34, &borderColour, sizeof borderColour);
  }
  FreeLibrary(dwm);
}

}  // namespace

void installAppFrame(windowHandle handle) {
  HWND window = hwndOf(handle);
  // The mask clears the two WS_CAPTION bits and keeps the others, including the thick frame and
  // the maximise box, which sizing and maximising rely on.
  SetWindowLongW(window, GWL_STYLE, GetWindowLongW(window, GWL_STYLE) & 0xFF3FFFFF);
  auto previous = reinterpret_cast<HANDLE>(
      SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(frameWindowProc)));
  SetPropW(window, previousProcedureProperty, previous);
  // SWP_FRAMECHANGED forces a new WM_NCCALCSIZE. It has to follow the swap above, or the old
  // procedure would lay out the frame and the band would be missing.
  SetWindowPos(window, nullptr, 0, 0, 0, 0,
               SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_FRAMECHANGED);
  askCompositor(window);
}

void startAppWindow(windowHandle handle, std::int32_t width, std::int32_t height) {
  HWND window = hwndOf(handle);
  frameRect area = appMonitorWorkArea(handle);
  frameRect rect = centeredAppRect(area, width, height);
  // The normal position is in workspace coordinates: relative to the work area's
  // corner, not the monitor's, so a task bar on the left or top does not shift it.
  MONITORINFO info;
  if (monitorOf(window, info)) {
    std::int32_t dx = info.rcWork.left - info.rcMonitor.left;
    std::int32_t dy = info.rcWork.top - info.rcMonitor.top;
    rect = {rect.Left - dx, rect.Top - dy, rect.Right - dx, rect.Bottom - dy};
  }
  WINDOWPLACEMENT placement{};
  placement.length = sizeof placement;
  // One call both stores the centred rectangle as the restore position and shows the window
  // maximised, so it does not appear at the small size first.
  placement.showCmd = SW_SHOWMAXIMIZED;
  placement.rcNormalPosition = {rect.Left, rect.Top, rect.Right, rect.Bottom};
  SetWindowPlacement(window, &placement);
}

frameRect appMonitorWorkArea(windowHandle window) {
  MONITORINFO info;
  if (monitorOf(hwndOf(window), info)) return rectOf(info.rcWork);
  return primaryWorkArea();
}

frameRect primaryWorkArea() {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return rectOf(area);
}

unsigned windowDPI(windowHandle handle) {
  HWND window = hwndOf(handle);
  using dpiForWindow = UINT(WINAPI*)(HWND);
  // Looked up once and kept, null included; older systems fall through to the device context and
  // finally to 96.
  static const auto dpiOf = userFunction<dpiForWindow>("GetDpiForWindow");
  if (dpiOf != nullptr) {
    if (UINT dpi = dpiOf(window); dpi != 0) return dpi;
  }
  if (HDC device = GetDC(window); device != nullptr) {
    int dpi = GetDeviceCaps(device, LOGPIXELSX);
    ReleaseDC(window, device);
    if (dpi > 0) return static_cast<unsigned>(dpi);
  }
  return 96;
}

// Returns false just for an unknown action. "state" is known but changes nothing here, and true
// does not mean that the operation succeeded.
bool appWindowAction(windowHandle handle, std::string_view action) {
  HWND window = hwndOf(handle);
  if (action == "drag") {
    // The mouse capture has to be released before the system's own move or size loop can follow
    // the pointer. SendMessageW returns when that loop ends, so the call lasts as long as the
    // drag.
    ReleaseCapture();
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCAPTION, 0);
  } else if (int edge = frameWindow::sizingEdge(action); edge != 0) {
    ReleaseCapture();
    SendMessageW(window, WM_SYSCOMMAND, SC_SIZE + edge, 0);
  } else if (action == "maximize") {
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
  } else if (action == "minimize") {
    ShowWindow(window, SW_MINIMIZE);
  } else if (action == "close") {
    PostMessageW(window, WM_CLOSE, 0, 0);
  } else if (action != "state") {
    return false;
  }
  return true;
}

bool appWindowMaximized(windowHandle window) { return IsZoomed(hwndOf(window)); }

void postAppWindowClose(windowHandle window) { PostMessageW(hwndOf(window), WM_CLOSE, 0, 0); }

void bringAppWindowToFront(windowHandle handle) {
  HWND window = hwndOf(handle);
  // SetForegroundWindow does not restore a minimised window, so that comes first.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  SetForegroundWindow(window);
}

namespace frameWindow {

frameRect windowRect(windowHandle window) {
  RECT rect{};
  GetWindowRect(hwndOf(window), &rect);
  return rectOf(rect);
}

void placeWindow(windowHandle window, const frameRect& rect) {
  SetWindowPos(hwndOf(window), nullptr, rect.Left, rect.Top, rect.width(), rect.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

void restoreWindow(windowHandle window) { ShowWindow(hwndOf(window), SW_RESTORE); }

// Posting works from any thread; the queue is drained when the window's own thread reaches the
// message in frameMessage.
void postUIQueueWake(windowHandle window) { PostMessageW(hwndOf(window), uiQueueMessage, 0, 0); }

}  // namespace frameWindow
}  // namespace talvek
