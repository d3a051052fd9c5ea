/*
 * Disables an owner window and hands back the function that undoes it.
 */
#include "native/native_popup_motion.h"

namespace talvek {

std::function<void()> nativeModalOwner(windowHandle owner, windowHandle signInOwner) {
  if (owner == signInOwner) return [] {};
  // Read before disabling, so a nested form leaves the owner disabled.
  bool enabled = nativeWindowEnabled(owner);
  enableNativeWindow(owner, false);
  return [owner, enabled] {
    if (!enabled) return;
    enableNativeWindow(owner, true);
    foregroundNativeWindow(owner);
  };
}

}  // namespace talvek
