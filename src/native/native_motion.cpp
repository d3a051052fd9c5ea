/*
 * Computes the easing curve, the fade alpha and the loading clock of the animations, keeping no
 * state.
 */
#include "native/native_motion.h"

#include <algorithm>
#include <cmath>

namespace talvek {

double nativeMotionProgress(double x) {
  double c = std::clamp(x, 0.0, 1.0);
  return 1 - std::pow(1 - c, 3);
}

std::int32_t nativeFadeAlpha(double x, bool hiding) {
  double p = nativeMotionProgress(x);
  // Rounded because the cast alone would cut 31.875 to 31.
  return static_cast<std::int32_t>(std::round(255 * (hiding ? 1 - p : p)));
}

double loadingTime(std::chrono::steady_clock::time_point start, bool moving,
                   std::chrono::steady_clock::time_point now) {
  if (!moving) return 0;
  return std::min(4.8, std::chrono::duration<double>(now - start).count());
}

}  // namespace talvek
