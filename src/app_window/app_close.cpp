/*
 * Decides whether the window may close, from two process-wide records: the close state and the
 * services that other subsystems install.
 */
#include "app_window/app_close.h"

namespace talvek {

appCloseState& appClose() {
  static appCloseState state;
  return state;
}

appFrameServices& appFrame() {
  static appFrameServices services;
  return services;
}

bool appCloseRequested(windowHandle window) {
  appCloseState& state = appClose();
  appFrameServices& services = appFrame();
  if (services.isSignInOwner && services.isSignInOwner(window)) {
    if (services.cancelNativeLogin) services.cancelNativeLogin(window);
    return true;
  }
  if (!state.appCloseHandler) return true;
  if (state.closeApproved) {
    state.closeApproved = false;
    return true;
  }
  if (state.closeActive) return false;
  if (services.confirmAppClose) {
    if (!services.confirmAppClose(window)) return false;
  } else {
    // Without a close prompt the interface is asked to keep its unfinished receipts.
    state.closeChoice = "keep";
  }
  // The prompt can clear the handler while it is open, so it is tested again before the close
  // counts as active.
  if (!state.appCloseHandler) return false;
  state.closeActive = true;
  // The copy stays valid if the handler clears the stored function while running.
  auto handler = state.appCloseHandler;
  handler(window, state.closeChoice);
  return false;
}

}  // namespace talvek
