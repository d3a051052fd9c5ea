#pragma once

#include <X11/Xlib.h>

#include "app_window/frame.h"

namespace talvek {

// The primary monitor's work area on an Xlib connection: the RandR primary monitor (the
// first one when none is primary, the whole screen without RandR 1.5), less the panels
// the window manager reports in _NET_WORKAREA.
frameRect xPrimaryWorkArea(Display* display);

// The screen's dots per inch as the desktop sets it for applications (the Xft.dpi
// resource); 96 when it is not set.
double xScreenDpi(Display* display);

}  // namespace talvek
