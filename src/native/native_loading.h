#pragma once

#include <array>
#include <cstdint>

#include "native/native_canvas.h"
#include "native/native_palette.h"

namespace talvek {

struct orbPoint {
  double x = 0;
  double y = 0;
  double z = 0;
};

// 78 points spread over the unit sphere along a golden-angle spiral.
const std::array<orbPoint, 78>& loadingOrbPoints();

// The loading orb: the sphere of dots turned to the time t (seconds from loadingTime),
// size pixels across, each dot between the colours from and to by its depth and shimmer.
void drawNativeLoadingOrb(nativeCanvas& canvas, std::int32_t centreX, std::int32_t centreY,
                          std::int32_t size, nativeColor from, nativeColor to, double t);

// A progress bar filled to percent (0..100); while animate is set and the bar is not
// full, travelling dots run along the filled part with the orb at its end.
void drawNativeLoadingProgress(nativeCanvas& canvas, const frameRect& rect, std::int32_t percent,
                               bool animate, const nativePalette& palette, double t);

}  // namespace talvek
