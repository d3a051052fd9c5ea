#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// The refusal of a raster or copy count that cannot be printed (driver printing refuses
// a copy count below 1 with it too).
inline constexpr const char* invalidThermalRasterText = "Invalid thermal receipt raster";

// The ESC/POS command stream for a 1-bit raster (rows of width/8 bytes, top to bottom,
// the most significant bit leftmost, a set bit printed), once per copy: ESC @, the
// raster in GS v 0 bands of 256 rows, three line feeds and, when cut is set, GS V 0.
// Width 384 or 576 dots, height 1 to 30000 rows, the raster exactly height × width/8
// bytes, copies 1 to 5; anything else is invalidThermalRasterText.
result<std::string> thermalBytes(int width, int height, std::string_view raster, int copies,
                                 bool cut);

}  // namespace talvek
