#pragma once

// What the shared flow of the native form and the choice popup asks of a platform's
// windows. native_form_view_linux.cpp / _win.cpp and native_choice_view_linux.cpp /
// _win.cpp implement it; everything else about the windows is in the shared flow.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app_window/app_window.h"
#include "app_window/frame.h"
#include "base/error.h"
#include "native/native_canvas.h"
#include "native/native_thread_wakes.h"

namespace talvek {

class nativeFormModel;
class nativeChoiceModel;

// A native popup window (a form or a choice popup) as the fade and slide move it.
class nativePopupView {
 public:
  virtual ~nativePopupView() = default;

  virtual windowHandle handle() = 0;
  // The pixels a form rises while it fades in (0 for a choice popup).
  virtual std::int32_t slideRise() = 0;
  // Sets the whole window's opacity (0..255); false when the system cannot fade it.
  virtual bool setAlpha(std::int32_t alpha) = 0;
  // Shows the window, draws it, brings it to the foreground and focuses the first field
  // of a form (the popup itself for a choice popup), then draws it again.
  virtual void showNow() = 0;
  virtual void hideNow() = 0;
  virtual frameRect windowRect() = 0;
  // Moves the window by (dx, dy) without sizing, restacking or activating it.
  virtual void moveBy(std::int32_t dx, std::int32_t dy) = 0;
  // The 15 ms timer that paces a fade.
  virtual bool startFadeTimer() = 0;
  virtual void stopFadeTimer() = 0;
  // Waits for and handles one message as the modal loop does (thread messages of the
  // application held in wakes); keyboard and mouse input is dropped when dropInput is
  // set. False when the application is quitting (the quit has been passed on).
  virtual bool pumpMessage(nativeThreadWakes& wakes, bool dropInput) = 0;
  // Makes a blocked pumpMessage return so that the loop looks at its state again.
  virtual void wake() = 0;
};

class nativeFormView : public nativePopupView {
 public:
  // Controls by identifier (see native_form_model.h).
  virtual std::string controlText(int id) = 0;
  virtual void setControlText(int id, std::string_view text) = 0;
  virtual void enableControl(int id, bool enabled) = 0;
  virtual int focusedControl() = 0;
  // Focuses the control; a text field's whole text is selected when selectAll is set.
  virtual void focusControl(int id, bool selectAll) = 0;
  // Shows (or hides behind "●") the characters of a secret field's control.
  virtual void showSecret(int id, bool visible) = 0;
  virtual void repaint() = 0;
  virtual void repaintControl(int id) = 0;
  // Repaints an area of the form given in device pixels of its client area.
  virtual void repaintArea(const frameRect& area) = 0;
  // A control's rectangle on the screen.
  virtual frameRect controlScreenRect(int id) = 0;
  // The control's window handle as a number (for the status record).
  virtual std::uintptr_t controlHandle(int id) = 0;
  // The error shake's 16 ms timer, which calls the model's shakeTick.
  virtual bool startShakeTimer() = 0;
  virtual void stopShakeTimer() = 0;
  // Called on the submit task's thread: makes the window thread call the model's
  // submitDone.
  virtual void postSubmitDone() = 0;
  // Brings the form to the foreground (after a choice popup closed).
  virtual void foreground() = 0;
  // Whether the owner window is minimised now.
  virtual bool ownerMinimized() = 0;
};

class nativeChoiceView : public nativePopupView {
 public:
  virtual void repaint() = 0;
};

// The platform's windows. Each returns the sentence for the user on failure.
result<std::unique_ptr<nativeFormView>> createNativeFormView(nativeFormModel& model,
                                                             windowHandle owner,
                                                             const frameRect& rect);
result<std::unique_ptr<nativeChoiceView>> createNativeChoiceView(nativeChoiceModel& model,
                                                                 nativeFormView& form,
                                                                 std::string_view key,
                                                                 const frameRect& rect);

// A canvas that measures text as the form's window will draw it.
std::unique_ptr<nativeCanvas> nativeMeasuringCanvas(windowHandle owner);

// The owner window's state as the form changes it.
bool nativeWindowEnabled(windowHandle window);
void enableNativeWindow(windowHandle window, bool enabled);
void foregroundNativeWindow(windowHandle window);
bool nativeWindowVisible(windowHandle window);

}  // namespace talvek
