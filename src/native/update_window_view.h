#pragma once

// What the update window asks of a platform's windows. update_window_view_win.cpp and
// update_window_view_linux.cpp implement it; the model and update_window.cpp hold the
// rest.

#include <memory>

#include "base/error.h"
#include "native/update_window_model.h"

namespace talvek {

class updateWindowView {
 public:
  virtual ~updateWindowView() = default;

  // From any thread: repaints the whole window, without erasing it first.
  virtual void repaint() = 0;
  // From any thread: asks the window to close, as its close box does.
  virtual void postClose() = 0;
  // Runs the window's message loop on the calling thread until the window is destroyed.
  virtual void run() = 0;
};

// Makes the window class known (Win32) or the display ready (GTK); the error when not.
status prepareUpdateWindow();

// Creates the model's window in the middle of the primary work area, shows it in the
// foreground and, when the model moves, starts the animation's timer.
result<std::unique_ptr<updateWindowView>> openUpdateWindowView(updateWindowModel& model);

}  // namespace talvek
