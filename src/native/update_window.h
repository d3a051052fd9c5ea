#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Reports the work's progress to the window: a status message and a percentage, which
// is held to 0 … 100. Safe from the work's thread, any number of times.
using updateWindowProgress = std::function<void(std::string_view message, std::int64_t percent)>;

// The work the window shows; it runs on a task of its own.
using updateWindowWork = std::function<status(const updateWindowProgress& progress)>;

// Shows the update progress window for the version being installed, runs work on a
// background task and keeps the window's message loop on the calling thread. The window
// repaints on every report and cannot be closed while the work runs. After success it
// closes itself 400 ms later; after a failure it shows the failure and closes when the
// user clicks it, presses Enter or Escape, or closes it. Returns the work's outcome once
// both the work and the window have ended, or the error that kept the window from
// opening, in which case the work does not run. The current native palette (set
// darkAppearance first) is read on every paint. On Linux, call it on GTK's thread.
status nativeUpdateWindow(std::string_view version, const updateWindowWork& work);

}  // namespace talvek
