#pragma once

#include "app_window/app_window.h"

namespace talvek {

// Whether the window still exists (it may have been closed meanwhile). Window thread.
bool nativeWindowExists(windowHandle window);

}  // namespace talvek
