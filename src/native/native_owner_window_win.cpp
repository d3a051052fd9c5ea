/*
 * Tells whether a window handle still names an existing window.
 */
#include <windows.h>

#include "native/native_owner_window.h"

namespace talvek {

bool nativeWindowExists(windowHandle window) {
  return window != nullptr && IsWindow(static_cast<HWND>(window));
}

}  // namespace talvek
