/*
 * Holds the window thread's tables of open forms, choice popups, closing windows and slide
 * offsets, and two operations that go through them: ending an owner's forms and moving them after
 * their owner. The tables take no lock and hold plain pointers that they do not own, so an entry
 * has to be removed before its model or view is destroyed.
 */
#include "native/native_form_registry.h"

#include "app_window/frame.h"
#include "app_window/frame_window.h"
#include "native/native_choice_model.h"
#include "native/native_form.h"
#include "native/native_form_model.h"
#include "native/native_form_view.h"

namespace talvek {

std::map<windowHandle, nativeDialogEntry>& nativeDialogs() {
  static std::map<windowHandle, nativeDialogEntry> dialogs;
  return dialogs;
}

std::map<windowHandle, nativeChoiceEntry>& nativeChoices() {
  static std::map<windowHandle, nativeChoiceEntry> choices;
  return choices;
}

std::set<windowHandle>& nativeClosing() {
  static std::set<windowHandle> closing;
  return closing;
}

std::map<windowHandle, std::int32_t>& nativeOffsets() {
  static std::map<windowHandle, std::int32_t> offsets;
  return offsets;
}

void cancelNativeForms(windowHandle owner) {
  for (auto& [window, entry] : nativeDialogs()) {
    if (entry.owner != owner) continue;
    // Set directly because close is ignored while a submit is busy. It has to come before wake, so
    // that the loop finds it when it looks at its state again.
    entry.model->done = true;
    entry.view->wake();
  }
  // Choice entries carry no owner, so all open popups are ended, whichever owner was passed.
  for (auto& [window, entry] : nativeChoices()) {
    entry.model->done = true;
    entry.view->wake();
  }
}

void positionNativeForms(const nativeFormHost& host, windowHandle owner) {
  if (!host.isSignInOwner(owner)) return;
  frameRect ownerRect = frameWindow::windowRect(owner);
  frameRect work = appMonitorWorkArea(owner);
  for (auto& [window, entry] : nativeDialogs()) {
    if (entry.owner != owner || entry.view->ownerMinimized()) continue;
    frameRect form = entry.view->windowRect();
    // Looked up with find so that a window that is not sliding gets 0 without gaining an entry.
    // Keeping the offset lets a form follow its owner in the middle of a fade.
    auto offset = nativeOffsets().find(window);
    framePoint to = centeredFormPosition(ownerRect, work, form.width(), form.height(),
                                         offset == nativeOffsets().end() ? 0 : offset->second);
    entry.view->moveBy(to.x - form.Left, to.y - form.Top);
  }
}

}  // namespace talvek
