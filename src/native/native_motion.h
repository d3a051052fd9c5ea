#pragma once

#include <chrono>
#include <cstdint>

namespace talvek {

// Whether the user lets windows animate (Win32: client-area animations; GTK: the
// gtk-enable-animations setting). When the setting cannot be read, popups and the error
// shake still move, the loading animations do not.
bool nativeAnimationsEnabled();
bool nativeLoadingMotion();

// The ease-out cubic 1 − (1 − c)³ of x clamped to [0, 1].
double nativeMotionProgress(double x);

// The window alpha (0..255) at progress x of a fade in, or of a fade out when hiding.
std::int32_t nativeFadeAlpha(double x, bool hiding);

// Seconds since start, frozen at 4.8; 0 when moving is false.
double loadingTime(std::chrono::steady_clock::time_point start, bool moving,
                   std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());

}  // namespace talvek
