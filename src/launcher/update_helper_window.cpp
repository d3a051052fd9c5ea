/*
 * Sets the appearance before the window opens, then runs the helper's work from it, forwarding
 * each progress text and percentage to the window.
 */
#include "launcher/update_helper_window.h"

#include "native/native_appearance.h"
#include "native/update_window.h"

namespace talvek {

status nativeUpdateHelperWindow::run(std::string_view version, bool dark,
                                     const updateHelperWork& work) {
  nativeAppearance().darkAppearance = dark;
  return nativeUpdateWindow(version, [&](const updateWindowProgress& progress) {
    return work([&](std::string_view text, int percent) { progress(text, percent); });
  });
}

}  // namespace talvek
