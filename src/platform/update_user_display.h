#pragma once

#include <map>
#include <string>

#include "base/error.h"
#include "platform/update_user.h"

namespace talvek::platform {

// Lets an update helper that runs as root show its window on the display of the user who
// started the update. pkexec hands its program no DISPLAY or XAUTHORITY (it keeps them
// only for actions that allow a window), so a root helper without a display of its own
// takes DISPLAY and WAYLAND_DISPLAY from the user's profile (a relative WAYLAND_DISPLAY
// is found in their XDG_RUNTIME_DIR) and a private copy of their X authority file (their
// XAUTHORITY, else ~/.Xauthority), read only when it is a regular file of that user:
// root never reads another file on the user's word. Linux only; elsewhere, for a process
// that is not root or already has a display, it does nothing. Call it before the first
// window.
status adoptUpdateUserDisplay(const updateUser& user,
                              const std::map<std::string, std::string>& profile);

}  // namespace talvek::platform
