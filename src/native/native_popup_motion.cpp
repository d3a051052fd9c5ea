/*
 * Plays the show or hide animation of a popup in a nested message loop and returns when it is
 * over. The time since the start sets the slide and alpha of each step; without motion,
 * transparency or a timer the popup goes straight to its end state.
 */
#include "native/native_popup_motion.h"

#include <chrono>

#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_motion.h"

namespace talvek {
namespace {

// Moves the window vertically to the slide offset, from where the last one put it.
void applySlide(nativePopupView& view, double p, std::int32_t rise, bool hiding) {
  std::int32_t offset = nativeSlideOffset(p, rise, hiding);
  // A window not yet in the map starts at 0, so its first slide moves it by the full offset.
  std::int32_t& stored = nativeOffsets()[view.handle()];
  if (offset == stored) return;
  view.moveBy(0, offset - stored);
  stored = offset;
}

}  // namespace

void nativeShowPopup(nativePopupView& view, bool hiding) {
  using clock = std::chrono::steady_clock;
  windowHandle window = view.handle();
  bool motion = nativeAnimationsEnabled();
  if (hiding) nativeClosing().insert(window);
  nativeThreadWakes wakes;
  // The alpha is set before showing, so a popup fading in does not flash up opaque.
  bool layered = view.setAlpha(hiding ? 255 : 0);
  if (!hiding) view.showNow();
  if (motion && layered) {
    auto duration = std::chrono::milliseconds(hiding ? 180 : 240);
    std::int32_t rise = view.slideRise();
    applySlide(view, 0, rise, hiding);
    // The timer keeps messages coming; without it pumpMessage could wait long past the duration.
    if (view.startFadeTimer()) {
      auto start = clock::now();
      while (clock::now() - start < duration) {
        if (!view.pumpMessage(wakes, hiding)) break;
        double p = std::chrono::duration<double>(clock::now() - start) / duration;
        applySlide(view, p, rise, hiding);
        view.setAlpha(nativeFadeAlpha(p, hiding));
      }
      view.stopFadeTimer();
    }
    applySlide(view, 1, rise, hiding);
  }
  view.setAlpha(nativeFadeAlpha(1, hiding));
  if (hiding) view.hideNow();
  nativeOffsets().erase(window);
  wakes.restore();
  if (hiding) nativeClosing().erase(window);
}

}  // namespace talvek
