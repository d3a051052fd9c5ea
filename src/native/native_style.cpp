/*
 * Scales fonts and measures text for the native forms, and passes fills, boxes and text on to the
 * canvas.
 */
#include "native/native_style.h"

#include <algorithm>
#include <cmath>

namespace talvek {

nativeFontSpec nativeFont(const nativeScale& scale, std::int32_t size, std::int32_t weight) {
  // A negative height asks for the character height rather than the line cell. Truncation is
  // toward zero: size 14 at factor 1.25 gives -17.5, hence -17.
  return nativeFontSpec{.height = scale(-size), .weight = weight};
}

void nativeFill(nativeCanvas& canvas, const frameRect& rect, nativeColor colour) {
  canvas.fill(rect, colour);
}

void nativeBox(nativeCanvas& canvas, const frameRect& rect, nativeColor fill, nativeColor line,
               std::int32_t corner) {
  canvas.roundBox(rect, fill, line, corner);
}

void nativeDrawText(nativeCanvas& canvas, const nativeFontSpec& font, std::string_view text,
                    const frameRect& rect, nativeColor colour, std::uint32_t flags) {
  // Without textNoPrefix an "&" would be taken as the mark of a shortcut letter.
  canvas.text(font, text, rect, colour, flags | textNoPrefix);
}

std::int32_t nativeDescriptionHeight(nativeCanvas& canvas, std::string_view text, double scale) {
  if (text.empty()) return 0;
  nativeScale scaled{scale};
  auto laid = canvas.measureText(nativeFont(scaled, 14, 400), text, frameRect{0, 0, scaled(372), 0},
                                 textWordBreak);
  // Goes back from device pixels to 96-DPI units, rounding up so that the last line is not cut: a
  // bottom of 50 at scale 1.5 gives 33.3, hence 34.
  return std::max(20, static_cast<std::int32_t>(std::ceil(laid.Bottom / scale)));
}

}  // namespace talvek
