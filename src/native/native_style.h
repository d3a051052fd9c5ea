#pragma once

#include <cstdint>
#include <string_view>

#include "native/native_canvas.h"

namespace talvek {

// Turns lengths in 96-DPI units into device pixels: the length times the window's
// scale factor, truncated toward zero.
struct nativeScale {
  double factor = 1;

  std::int32_t operator()(double length) const {
    return static_cast<std::int32_t>(length * factor);
  }
};

// "Segoe UI" with a character height of size units at the scale; weight 400 regular,
// 500 medium, 600 semibold.
nativeFontSpec nativeFont(const nativeScale& scale, std::int32_t size, std::int32_t weight);

void nativeFill(nativeCanvas& canvas, const frameRect& rect, nativeColor colour);

// A rounded rectangle filled with fill and outlined by a one-pixel line (not scaled);
// corner is the corner ellipse's width and height in device pixels.
void nativeBox(nativeCanvas& canvas, const frameRect& rect, nativeColor fill, nativeColor line,
               std::int32_t corner);

// Draws text with the flags; "&" is always drawn as it stands.
void nativeDrawText(nativeCanvas& canvas, const nativeFontSpec& font, std::string_view text,
                    const frameRect& rect, nativeColor colour, std::uint32_t flags);

// The height in 96-DPI units of a form's description: the text wrapped at the form's
// content column (372 units) in the form text font, at least 20; 0 for no text.
std::int32_t nativeDescriptionHeight(nativeCanvas& canvas, std::string_view text, double scale);

}  // namespace talvek
