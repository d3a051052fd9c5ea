#pragma once

// What the start-up splash shows and where, apart from any window: its placement on
// the primary work area, its colours, the logo laid over the background and the
// painting. Lengths are device pixels unless named as 96-DPI units.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "native/native_canvas.h"
#include "platform/png_image.h"

namespace talvek {

struct splashColors {
  nativeColor background = 0;
  nativeColor line = 0;  // the rim
  nativeColor text = 0;
};

splashColors startupSplashColors(bool dark);

// The orb runs from the background to this colour.
inline constexpr nativeColor splashOrbColor = 0x4B1AC1;
inline constexpr std::int32_t splashUnits = 340;  // the splash's side in 96-DPI units
inline constexpr std::string_view splashTitle = "TALVEK POS · Opening";
inline constexpr std::string_view splashText = "Opening TALVEK POS…";

struct splashPlacement {
  double scale = 1;  // device pixels per 96-DPI unit
  frameRect window;  // size x size, centred in the work area
};

// The scale is the screen's (dpi ÷ 96, 1 when dpi is 0 or less), made smaller when the
// splash and a 40-pixel margin would not fit the work area. Nothing when no splash fits.
std::optional<splashPlacement> placeStartupSplash(const frameRect& workArea, double dpi);

// The product logo, a PNG built into the executable.
std::string_view splashLogoPNG();

// The logo's pixels laid over the background: rows top-down, each pixel blue, green,
// red and a 0 byte. Each byte is (c + g × (0xFFFF − a) × 257 ÷ 0xFFFF) >> 8 for the
// premultiplied 16-bit channel c, the 16-bit alpha a and the background's channel g.
std::vector<std::uint8_t> composeSplashLogo(const pngImage& logo, nativeColor background);

// Everything painting needs, made once when the splash opens.
struct splashPicture {
  std::int32_t size = 0;
  double scale = 1;
  splashColors colors;
  std::int32_t imageWidth = 0;
  std::int32_t imageHeight = 0;
  std::vector<std::uint8_t> pixels;
  nativeFontSpec font;
};

// The decoded logo composed for the look and scale; fails when the logo does not decode.
result<splashPicture> makeSplashPicture(bool dark, double scale);

// The part of the splash the orb repaints on each tick.
frameRect splashOrbArea(double scale);

// Paints the whole splash, the orb turned to t seconds (loadingTime). The window is
// clipped to the ellipse inside (0, 0, size, size).
void paintStartupSplash(nativeCanvas& canvas, const splashPicture& picture, double t);

}  // namespace talvek
