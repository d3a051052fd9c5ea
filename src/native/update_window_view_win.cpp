// The Win32 window of the update progress window: a captioned popup with a close and a
// minimise box, painted by the model through a GDI canvas into a memory bitmap.

#include <windows.h>

#include "native/gdi_canvas_win.h"
#include "native/native_appearance.h"
#include "native/update_window_view.h"
#include "platform/os_error.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

// The same name as updateWindowClass, in the wide characters that the W functions take.
const wchar_t updateClass[] = L"TALVEK_POS_Update";
constexpr UINT_PTR animationTimer = 1;
// Without a sizing border or a maximise box the window keeps the one size its layout was made for.
constexpr DWORD updateStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

class win32UpdateView final : public updateWindowView {
 public:
  explicit win32UpdateView(updateWindowModel& model) : model_(model) {}
  ~win32UpdateView() override {
    // window_ keeps its value after the window has gone, so the flag is what prevents a second
    // destruction.
    if (window_ != nullptr && !destroyed_) DestroyWindow(window_);
  }
  win32UpdateView(const win32UpdateView&) = delete;
  win32UpdateView& operator=(const win32UpdateView&) = delete;

  status open();
  LRESULT message(UINT message, WPARAM wParam, LPARAM lParam);

  void repaint() override { InvalidateRect(window_, nullptr, FALSE); }
  // Only queues the message. The model decides when the window thread handles it, so a request
  // during the work closes nothing.
  void postClose() override { PostMessageW(window_, WM_CLOSE, 0, 0); }
  void run() override {
    MSG msg;
    // Ends on WM_QUIT (0) and on an error (-1). No window is given as a filter, since WM_QUIT
    // belongs to none.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }

 private:
  friend LRESULT CALLBACK updateWindowProc(HWND, UINT, WPARAM, LPARAM);
  void paint();

  updateWindowModel& model_;
  HWND window_ = nullptr;
  bool destroyed_ = false;
};

// Leads each message to the view whose pointer the window carries. Before WM_NCCREATE and after
// WM_DESTROY there is none, and the system's default handling takes over.
LRESULT CALLBACK updateWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    // The view learns its window here: messages come before CreateWindowExW returns.
    auto* created = static_cast<win32UpdateView*>(
        reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
    created->window_ = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(created));
  }
  auto* view = reinterpret_cast<win32UpdateView*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (view == nullptr) return DefWindowProcW(window, message, wParam, lParam);
  // Cleared before the view handles this last message, so what still follows, such as
  // WM_NCDESTROY, cannot reach a view that may be gone.
  if (message == WM_DESTROY) SetWindowLongPtrW(window, GWLP_USERDATA, 0);
  // An exception must not pass through the system's frames that called this procedure.
  try {
    return view->message(message, wParam, lParam);
  } catch (...) {
    return 0;
  }
}

status win32UpdateView::open() {
  frameRect rect = placeUpdateWindow(primaryWorkArea(), model_.width(), model_.height());
  std::wstring title = platform::wideText(updateWindowTitle);
  // The model's size is that of the whole window with its caption, so the client area is smaller.
  // The last argument hands the view to WM_NCCREATE. If creation fails, the null result overwrites
  // the handle stored there.
  window_ = CreateWindowExW(WS_EX_APPWINDOW, updateClass, title.c_str(), updateStyle, rect.Left,
                            rect.Top, rect.width(), rect.height(), nullptr, nullptr,
                            GetModuleHandleW(nullptr), this);
  if (window_ == nullptr)
    return fail(wrap("Could not open the update window", platform::lastOSError()));
  ShowWindow(window_, SW_SHOW);
  SetForegroundWindow(window_);
  // Without a callback the ticks arrive as WM_TIMER messages.
  if (model_.moving()) SetTimer(window_, animationTimer, updateAnimationTick.count(), nullptr);
  return {};
}

// Drawn into a memory bitmap and copied, so that the bar's ticks do not flicker.
void win32UpdateView::paint() {
  PAINTSTRUCT ps;
  // Also marks the area as painted; without that, WM_PAINT would keep coming.
  HDC dc = BeginPaint(window_, &ps);
  HDC memory = CreateCompatibleDC(dc);
  // Made from the window's context: a new memory context is monochrome, and so would be a bitmap
  // made to match it.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, model_.width(), model_.height());
  if (memory != nullptr && bitmap != nullptr) {
    // Kept so that it can be put back, since a bitmap cannot be deleted while it is selected.
    HGDIOBJ old = SelectObject(memory, bitmap);
    {
      gdiCanvas canvas(memory);
      model_.paint(canvas, currentNativePalette());
    }
    const RECT& r = ps.rcPaint;
    // The model paints everything, but only the invalid part is copied; for a tick that is the
    // animation band.
    BitBlt(dc, r.left, r.top, r.right - r.left, r.bottom - r.top, memory, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
  } else {
    gdiCanvas canvas(dc);
    model_.paint(canvas, currentNativePalette());
  }
  // Either one may exist without the other when the fallback was taken.
  if (bitmap != nullptr) DeleteObject(bitmap);
  if (memory != nullptr) DeleteDC(memory);
  EndPaint(window_, &ps);
}

LRESULT win32UpdateView::message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      destroyed_ = true;
      PostQuitMessage(0);
      return 0;
    case WM_PAINT:
      paint();
      return 0;
    case WM_CLOSE:
      // WM_CLOSE must not reach the default handling, which would destroy the window without
      // asking. Alt+F4 and the close box end up here too, as WM_CLOSE.
      if (model_.closeRequested()) DestroyWindow(window_);
      return 0;
    case WM_ERASEBKGND:
      // Claims the background as erased. The painting covers it all, and erasing first would
      // flicker.
      return 1;
    case WM_KEYDOWN:
      // VK_RETURN stands for the keypad's Enter as well.
      if ((wParam == VK_RETURN || wParam == VK_ESCAPE) && model_.enterOrEscape())
        DestroyWindow(window_);
      return 0;
    case WM_LBUTTONDOWN:
      if (model_.clicked()) DestroyWindow(window_);
      return 0;
    case WM_TIMER: {
      // The band is still invalidated after the timer ends, so the last paint shows the bar at
      // rest.
      if (model_.animationOver(updateWindowModel::clock::now())) KillTimer(window_, animationTimer);
      const frameRect& band = model_.layout().animationBand;
      RECT r{band.Left, band.Top, band.Right, band.Bottom};
      InvalidateRect(window_, &r, FALSE);
      return 0;
    }
    default:
      return DefWindowProcW(window_, message, wParam, lParam);
  }
}

}  // namespace

status prepareUpdateWindow() {
  // Zeroed, so the class has no style, icon or background brush unless set below.
  WNDCLASSEXW registration{};
  registration.cbSize = sizeof registration;
  registration.lpfnWndProc = updateWindowProc;
  registration.hInstance = GetModuleHandleW(nullptr);
  registration.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  registration.lpszClassName = updateClass;
  if (RegisterClassExW(&registration) != 0) return {};
  // Read at once, before another call can change it.
  DWORD code = GetLastError();
  // A window of an earlier call in this process registered it.
  if (code == ERROR_CLASS_ALREADY_EXISTS) return {};
  return fail(wrap("Could not register the update window", platform::osError(code)));
}

result<std::unique_ptr<updateWindowView>> openUpdateWindowView(updateWindowModel& model) {
  auto view = std::make_unique<win32UpdateView>(model);
  // window_ is null after a failure, so the view's destructor has nothing to destroy.
  if (auto opened = view->open(); !opened) return fail(opened.error());
  return view;
}

}  // namespace talvek
