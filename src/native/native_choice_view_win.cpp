// The Win32 window of a choice popup: a layered popup painted by the popup's model,
// with its own keyboard, mouse and wheel handling.

#include <windows.h>
#include <windowsx.h>

#include "native/gdi_canvas_win.h"
#include "native/native_choice_model.h"
#include "native/native_style.h"
#include "native/native_window_win.h"

namespace talvek {
namespace {

// The same text as nativeChoiceClass, as the wide string that the Win32 calls take.
const wchar_t choiceClass[] = L"TALVEKNativeChoicePopup";

// Passes window messages to the model and invalidates the window when it asks for a repaint.
// Closing only sets the model's done flag, so the window is not destroyed from inside its own
// message handler. The model is held by reference and must outlive this object.
class choiceWindow final : public win32PopupView<nativeChoiceView> {
 public:
  explicit choiceWindow(nativeChoiceModel& model) : model_(model) {}

  bool open(HWND form, std::string_view key, const frameRect& rect) {
    window_ = createNativePopup(choiceClass, "Choose " + std::string(key), rect, form);
    if (window_ == nullptr) return false;
    // Rounds the corners with the radius of 14 units that the model uses for its border, so the
    // clipped edge follows the painted one.
    clipNativePopup(window_, rect.width(), rect.height(), nativeScale{model_.scale}(14));
    return true;
  }

  std::int32_t slideRise() override { return 0; }
  void showNow() override { showFocused(window_); }
  // No dialog navigation inside the popup: every message is dispatched as it stands.
  bool pumpMessage(nativeThreadWakes& wakes, bool dropInput) override {
    return dispatchNext(wakes, dropInput);
  }
  // No erase is requested, because paint fills the whole popup.
  void repaint() override { InvalidateRect(window_, nullptr, FALSE); }

  LRESULT message(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_ACTIVATE:
        // Only the low word holds the activation state; the high word tells whether the window is
        // minimized.
        if (LOWORD(wParam) == WA_INACTIVE) model_.deactivate();
        return 0;
      case WM_CLOSE:
        model_.deactivate();
        // Returning without DefWindowProcW matters here, as its answer to WM_CLOSE is to destroy
        // the window.
        return 0;
      case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window_, &ps);
        {
          gdiCanvas canvas(dc);
          model_.paint(canvas);
        }
        EndPaint(window_, &ps);
        return 0;
      }
      case WM_PRINTCLIENT: {
        // The caller supplies the device context in wParam, so there is no BeginPaint or EndPaint.
        gdiCanvas canvas(reinterpret_cast<HDC>(wParam));
        model_.paint(canvas);
        return 0;
      }
      case WM_ERASEBKGND:
        // Reports the background as erased, so that it is not cleared before each paint, which
        // would flicker.
        return 1;
      case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTTAB;
      case WM_KEYDOWN:
        // Virtual-key codes need no translation: the model uses the same numbers, and those of
        // letters and digits equal upper-case ASCII.
        if (model_.key(static_cast<int>(wParam))) repaint();
        return 0;
      case WM_MOUSEMOVE:
      case WM_LBUTTONDOWN:
        // A plain move only highlights; the button press also accepts. The macro keeps the sign of
        // y, which the model needs to ignore positions above the list.
        if (model_.mouse(GET_Y_LPARAM(lParam), message == WM_LBUTTONDOWN)) repaint();
        return 0;
      case WM_MOUSEWHEEL:
        // The model looks only at the sign, so a turn of -240 in one message still moves one row
        // down.
        if (model_.wheel(GET_WHEEL_DELTA_WPARAM(wParam))) repaint();
        return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
  }

 private:
  nativeChoiceModel& model_;
};

LRESULT CALLBACK nativeChoiceProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return popupProcedure<choiceWindow>(nativeChoices(), window, message, wParam, lParam,
                                      {WM_ACTIVATE, WM_CLOSE, WM_COMMAND});
}

}  // namespace

result<std::unique_ptr<nativeChoiceView>> createNativeChoiceView(nativeChoiceModel& model,
                                                                 nativeFormView& form,
                                                                 std::string_view key,
                                                                 const frameRect& rect) {
  // The class has to be registered before open can create a window of it.
  if (!registerNativeClass(choiceClass, nativeChoiceProc, false))
    return fail("Could not create the choice popup.");
  auto view = std::make_unique<choiceWindow>(model);
  // On failure the view is released as the function returns, so the caller gets either an open
  // popup or an error.
  if (!view->open(static_cast<HWND>(form.handle()), key, rect))
    return fail("Could not open the choice popup.");
  return view;
}

}  // namespace talvek
