#pragma once

#include <functional>
#include <string>

#include "app_window/app_window.h"

namespace talvek {

// The close-flow state of the application window that the frame shares with the
// bridge's close flow and the desktop services. Read and written on the window thread.
struct appCloseState {
  bool closeActive = false;      // a close request is in progress; further ones are ignored
  bool closeApproved = false;    // the next close request is let through without a prompt
  bool closePromptOpen = false;  // the close prompt is on screen
  std::string closeChoice;       // "keep" or "discard", set by the close prompt

  // The bridge's close handler, called with the window and the receipt choice after
  // the user confirmed the close prompt; empty before the bridge exists and after
  // shutdown began.
  std::function<void(windowHandle, const std::string& choice)> appCloseHandler;
};

appCloseState& appClose();

// What the frame asks of the native windows and the desktop services. Each is set by
// the subsystem that provides it; an empty one means that subsystem shows nothing.
struct appFrameServices {
  // Whether a native sign-in is shown over this window.
  std::function<bool(windowHandle)> isSignInOwner;
  // Re-centres the native sign-in windows over this window.
  std::function<void(windowHandle)> positionNativeLogin;
  // Ends the native sign-in windows this window owns and every open choice popup.
  std::function<void(windowHandle)> cancelNativeLogin;
  // The close prompt: asks what to do with unfinished receipts, sets closeChoice and
  // answers whether to go on closing.
  std::function<bool(windowHandle)> confirmAppClose;
};

appFrameServices& appFrame();

// The frame's decision on a request to close the window: true lets the window close,
// false keeps it open (the close flow may close it later).
bool appCloseRequested(windowHandle window);

}  // namespace talvek
