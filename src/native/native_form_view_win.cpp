// The Win32 window of a native form: a layered popup with EDIT, STATIC and owner-drawn
// BUTTON controls, painted by the form's model through a GDI canvas.

#include <windows.h>

#include <map>

#include "native/gdi_canvas_win.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_window_win.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

const wchar_t formClass[] = L"TALVEKNativeAccountWindow";
constexpr WPARAM hiddenCharacter = 0x25CF;  // "●"

// Returns a window's caption or edit text as UTF-8. The buffer has one place more than the
// reported length for the terminating zero, and the text is then cut to the number of characters
// really copied: "Ana" gives length 3, a buffer of 4 and a result of 3. An empty or failed read
// gives an empty string.
std::string windowText(HWND window) {
  int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  int copied = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(copied > 0 ? copied : 0));
  return platform::utf8Text(text);
}

class formWindow final : public win32PopupView<nativeFormView> {
 public:
  // Keeps a reference to the model and reads it in nearly every method, so the model must outlive
  // the view. The fonts and brushes made here belong to the view until its destructor deletes
  // them.
  formWindow(nativeFormModel& model, HWND owner)
      : model_(model),
        owner_(owner),
        palette_(model.palette()),
        font_(createGdiFont(model.font())),
        boldFont_(createGdiFont(model.boldFont())),
        titleFont_(createGdiFont(model.titleFont())),
        backgroundBrush_(CreateSolidBrush(palette_.background)),
        fieldBrush_(CreateSolidBrush(palette_.field)) {}

  // The window goes first, and its child controls with it, because the controls hold these fonts
  // and are painted with these brushes. Deleting the GDI objects earlier would leave live controls
  // with dead handles.
  ~formWindow() override {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
    for (HGDIOBJ object : {static_cast<HGDIOBJ>(font_), static_cast<HGDIOBJ>(boldFont_),
                           static_cast<HGDIOBJ>(titleFont_), static_cast<HGDIOBJ>(backgroundBrush_),
                           static_cast<HGDIOBJ>(fieldBrush_)}) {
      DeleteObject(object);
    }
  }

  // The popup must exist before the controls, since createControl passes window_ as their parent.
  // A false result means that there is no window; the view can still be destroyed as usual.
  bool open(const frameRect& rect) {
    window_ = createNativePopup(formClass, model_.options().title, rect, owner_);
    if (window_ == nullptr) return false;
    clipNativePopup(window_, rect.width(), rect.height(), nativeScale{model_.scale()}(22));
    for (const nativeControlSpec& spec : model_.layout().controls) createControl(spec);
    return true;
  }

  LRESULT message(UINT message, WPARAM wParam, LPARAM lParam);

  // The fade and the modal loop.
  std::int32_t slideRise() override { return nativeScale{model_.scale()}(8); }
  void showNow() override {
    showFocused(model_.fields().empty() ? nullptr : control(firstFieldId));
  }
  bool pumpMessage(nativeThreadWakes& wakes, bool dropInput) override;

  // Controls.
  std::string controlText(int id) override {
    HWND c = control(id);
    return c == nullptr ? std::string() : windowText(c);
  }
  void setControlText(int id, std::string_view text) override {
    if (HWND c = control(id)) SetWindowTextW(c, platform::wideText(text).c_str());
  }
  void enableControl(int id, bool enabled) override {
    if (HWND c = control(id)) EnableWindow(c, enabled);
  }
  // GetFocus covers the whole thread, so the parent check rules out focus in another window, such
  // as an open choice popup. The result is then 0, which no kept control can have, because
  // createControl does not store that identifier.
  int focusedControl() override {
    HWND focus = GetFocus();
    return focus != nullptr && GetParent(focus) == window_ ? GetDlgCtrlID(focus) : 0;
  }
  void focusControl(int id, bool selectAll) override {
    HWND c = control(id);
    if (c == nullptr) return;
    SetFocus(c);
    if (selectAll) SendMessageW(c, EM_SETSEL, 0, -1);
  }
  void showSecret(int id, bool visible) override {
    HWND c = control(id);
    if (c == nullptr) return;
    // A password character of zero makes the edit show its text as typed.
    SendMessageW(c, EM_SETPASSWORDCHAR, visible ? 0 : hiddenCharacter, 0);
    InvalidateRect(c, nullptr, TRUE);
  }
  // No erasing is asked for, because paintContent draws the face of the form itself.
  void repaint() override { InvalidateRect(window_, nullptr, FALSE); }
  void repaintControl(int id) override {
    if (HWND c = control(id)) InvalidateRect(c, nullptr, TRUE);
  }
  void repaintArea(const frameRect& area) override {
    RECT r{area.Left, area.Top, area.Right, area.Bottom};
    InvalidateRect(window_, &r, TRUE);
  }
  // Gives screen coordinates, or an all-zero rectangle when the identifier has no control.
  frameRect controlScreenRect(int id) override {
    RECT r{};
    if (HWND c = control(id)) GetWindowRect(c, &r);
    return {r.left, r.top, r.right, r.bottom};
  }
  std::uintptr_t controlHandle(int id) override {
    return reinterpret_cast<std::uintptr_t>(control(id));
  }
  bool startShakeTimer() override { return SetTimer(window_, authErrorTimer, 16, nullptr) != 0; }
  void stopShakeTimer() override { KillTimer(window_, authErrorTimer); }
  // Posting instead of sending lets the caller return at once, also from another thread;
  // submitDone then runs on the window's own thread when its loop reaches the message.
  void postSubmitDone() override { PostMessageW(window_, submitDoneMessage, 0, 0); }
  void foreground() override { SetForegroundWindow(window_); }
  bool ownerMinimized() override { return IsIconic(owner_); }

 private:
  // Returns null for an unknown identifier or a control that could not be created. The methods
  // above rely on this to do nothing in that case.
  HWND control(int id) const {
    auto found = controls_.find(id);
    return found == controls_.end() ? nullptr : found->second;
  }
  void createControl(const nativeControlSpec& spec);
  void paint(HDC dc) {
    gdiCanvas canvas(dc);
    model_.paintContent(canvas, focusedControl());
  }
  void drawItem(const DRAWITEMSTRUCT& item);
  HBRUSH colours(UINT message, HDC dc, HWND control);

  nativeFormModel& model_;
  HWND owner_;
  // Must stay declared before the brushes: members are initialised in this order, and both brushes
  // take their colour from it.
  nativePalette palette_;
  HFONT font_;
  HFONT boldFont_;
  HFONT titleFont_;
  HBRUSH backgroundBrush_;
  HBRUSH fieldBrush_;
  std::map<int, HWND> controls_;  // by identifier; labels (0) are not kept
};

void formWindow::createControl(const nativeControlSpec& spec) {
  const wchar_t* kind = L"BUTTON";
  DWORD style = WS_CHILD | WS_VISIBLE;
  switch (spec.kind) {
    case nativeControlKind::button:
    case nativeControlKind::choice:
      // A choice field is also a button here, not a combo box. BS_OWNERDRAW makes both kinds
      // arrive at drawItem through WM_DRAWITEM.
      style |= WS_TABSTOP | BS_OWNERDRAW;
      break;
    case nativeControlKind::label:
    case nativeControlKind::feedback:
      kind = L"STATIC";
      break;
    case nativeControlKind::text:
      kind = L"EDIT";
      style |= WS_TABSTOP | ES_AUTOHSCROLL | (spec.secret ? ES_PASSWORD : 0) |
               (spec.readOnly ? ES_READONLY : 0);
      break;
  }
  frameRect box = scaledControlBox(spec.box, model_.scale());
  HWND made = CreateWindowExW(0, kind, platform::wideText(spec.text).c_str(), style, box.Left,
                              box.Top, box.width(), box.height(), window_,
                              reinterpret_cast<HMENU>(static_cast<INT_PTR>(spec.id)),
                              GetModuleHandleW(nullptr), nullptr);
  if (made == nullptr) return;
  HFONT font = spec.kind == nativeControlKind::label ? boldFont_ : font_;
  SendMessageW(made, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (spec.kind == nativeControlKind::text) {
    // The limit of 128 characters applies to typing and pasting, not to text set by
    // setControlText.
    SendMessageW(made, EM_SETLIMITTEXT, 128, 0);
    // The same character that hiding the passwords again shows (without a common
    // controls manifest the system's default is "*").
    if (spec.secret) SendMessageW(made, EM_SETPASSWORDCHAR, hiddenCharacter, 0);
  }
  // Labels share the identifier 0, so they could not be told apart in the map.
  if (spec.id != 0) controls_[spec.id] = made;
}

// Takes one message and returns false when nextNativeMessage has none to give, which ends the
// loop. Enter and Escape are caught before IsDialogMessageW, which would turn them into IDOK and
// IDCANCEL commands; it still handles Tab and the other dialog keys.
bool formWindow::pumpMessage(nativeThreadWakes& wakes, bool dropInput) {
  if (fading_) return dispatchNext(wakes, dropInput);
  MSG msg;
  if (!nextNativeMessage(msg, wakes)) return false;
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN) {
    model_.enter(focusedControl());
  } else if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE) {
    model_.escape();
  } else if (!IsDialogMessageW(window_, &msg)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// The caption is read from the button's window at each drawing, so a text set by setControlText
// shows at the next repaint.
void formWindow::drawItem(const DRAWITEMSTRUCT& item) {
  nativeButtonState state{.focused = (item.itemState & ODS_FOCUS) != 0,
                          .pressed = (item.itemState & ODS_SELECTED) != 0,
                          .disabled = (item.itemState & ODS_DISABLED) != 0};
  const RECT& r = item.rcItem;
  gdiCanvas canvas(item.hDC);
  model_.drawButton(canvas, static_cast<int>(item.CtlID), {r.left, r.top, r.right, r.bottom},
                    windowText(item.hwndItem), state);
}

HBRUSH formWindow::colours(UINT message, HDC dc, HWND control) {
  int id = GetDlgCtrlID(control);
  // A read-only edit asks for its colours with WM_CTLCOLORSTATIC, like a label. The fieldOf check
  // gives it the field face, while the feedback line gets the background.
  bool fieldFace = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX ||
                   message == WM_CTLCOLORDLG || model_.fieldOf(id).has_value();
  nativeColor face = fieldFace ? palette_.field : palette_.background;
  SetTextColor(dc, id == feedbackLineId ? model_.feedbackColour() : palette_.text);
  SetBkColor(dc, face);
  // Edits redraw text over their old text, so their characters are drawn with a filled background.
  bool opaque = message == WM_CTLCOLOREDIT || (message == WM_CTLCOLORSTATIC && fieldFace);
  SetBkMode(dc, opaque ? OPAQUE : TRANSPARENT);
  // The brush stays owned by the form; the system does not delete it.
  return fieldFace ? fieldBrush_ : backgroundBrush_;
}

LRESULT formWindow::message(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      // BeginPaint also marks the area as valid; without it Windows would keep sending WM_PAINT.
      HDC dc = BeginPaint(window_, &ps);
      paint(dc);
      EndPaint(window_, &ps);
      return 0;
    }
    case WM_PRINTCLIENT:
      paint(reinterpret_cast<HDC>(wParam));
      return 0;
    case WM_ERASEBKGND:
      // Claims that erasing is done, which avoids a flash of plain background before paint covers
      // it.
      return 1;
    case WM_CLOSE:
      // The model decides whether the form may end. DefWindowProcW would destroy the window at
      // once.
      model_.close();
      return 0;
    case WM_DRAWITEM:
      drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
      return 1;
    case WM_TIMER:
      if (wParam != authErrorTimer) break;
      // Timer messages can come late or be merged, so the model gets the time instead of counting
      // ticks.
      model_.shakeTick(nativeFormModel::clock::now());
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
      return reinterpret_cast<LRESULT>(
          colours(message, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam)));
    case submitDoneMessage:
      model_.submitDone();
      return 0;
    case WM_COMMAND: {
      // Swallows commands during a running submit, so a second press cannot start another one or
      // cancel the form.
      if (model_.busy) return 0;
      int id = LOWORD(wParam);
      model_.command(id, HIWORD(wParam));
      if (!model_.fieldOf(id)) return 0;
      break;
    }
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

LRESULT CALLBACK nativeWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return popupProcedure<formWindow>(nativeDialogs(), window, message, wParam, lParam,
                                    {WM_COMMAND, WM_CLOSE});
}

}  // namespace

// The class must be registered before open creates a window of it. If open fails, the unique
// pointer destroys the view and so frees its fonts and brushes.
result<std::unique_ptr<nativeFormView>> createNativeFormView(nativeFormModel& model,
                                                             windowHandle owner,
                                                             const frameRect& rect) {
  if (!registerNativeClass(formClass, nativeWindowProc, true))
    return fail("Could not create the login popup.");
  auto view = std::make_unique<formWindow>(model, static_cast<HWND>(owner));
  if (!view->open(rect)) return fail("Could not open the login popup.");
  return view;
}

// Needs just the owner's window, so text can be measured before the form exists.
std::unique_ptr<nativeCanvas> nativeMeasuringCanvas(windowHandle owner) {
  return std::make_unique<gdiCanvas>(static_cast<HWND>(owner));
}

bool nativeWindowEnabled(windowHandle window) { return IsWindowEnabled(static_cast<HWND>(window)); }

void enableNativeWindow(windowHandle window, bool enabled) {
  EnableWindow(static_cast<HWND>(window), enabled);
}

void foregroundNativeWindow(windowHandle window) { SetForegroundWindow(static_cast<HWND>(window)); }

// Visible means the window's style and that of its parents: a window covered by others still
// counts.
bool nativeWindowVisible(windowHandle window) { return IsWindowVisible(static_cast<HWND>(window)); }

}  // namespace talvek
