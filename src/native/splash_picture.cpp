/*
 * Works out where the start-up splash goes and how large it is, prepares its picture once and
 * paints it on demand. The scale from placeStartupSplash goes into makeSplashPicture, which
 * decodes the logo and blends it with the background. Each paintStartupSplash call then copies
 * those finished pixels and draws the orb, text and rim over them.
 */
#include "native/splash_picture.h"

#include <algorithm>

#include "native/native_loading.h"
#include "native/native_style.h"

namespace talvek {

splashColors startupSplashColors(bool dark) {
  // Blue is the high byte: 0x0E0C0C is red 0x0C, green 0x0C and blue 0x0E.
  if (dark) return {.background = 0x0E0C0C, .line = 0x393030, .text = 0xC6BAB3};
  return {.background = 0xFFFFFF, .line = 0xEEEAE8, .text = 0x867971};
}

std::optional<splashPlacement> placeStartupSplash(const frameRect& workArea, double dpi) {
  double screen = dpi / 96;
  if (screen <= 0) screen = 1;
  double scale = std::min({screen, (workArea.height() - 40) / static_cast<double>(splashUnits),
                           (workArea.width() - 40) / static_cast<double>(splashUnits)});
  // A work area 40 pixels high gives (40 - 40) / 340 = 0, so no splash.
  if (scale <= 0) return std::nullopt;
  auto size = static_cast<std::int32_t>(splashUnits * scale);
  std::int32_t left = workArea.Left + (workArea.width() - size) / 2;
  std::int32_t top = workArea.Top + (workArea.height() - size) / 2;
  return splashPlacement{scale, {left, top, left + size, top + size}};
}

std::vector<std::uint8_t> composeSplashLogo(const pngImage& logo, nativeColor background) {
  std::vector<std::uint8_t> bytes(logo.pixels.size() * 4);
  auto over = [](std::uint32_t c, std::uint32_t a, std::uint32_t g) {
    // With c and a 0x8080 and g 0x10, the quotient is 0x7FF, and 0x8080 + 0x7FF = 0x887F gives
    // 0x88. The largest product, 255 × 0xFFFF × 257, still fits in 32 bits.
    return static_cast<std::uint8_t>((c + g * (0xFFFF - a) * 257 / 0xFFFF) >> 8);
  };
  for (std::size_t i = 0; i < logo.pixels.size(); ++i) {
    const pixel64& p = logo.pixels[i];
    bytes[4 * i] = over(p.b, p.a, colorBlue(background));
    bytes[4 * i + 1] = over(p.g, p.a, colorGreen(background));
    bytes[4 * i + 2] = over(p.r, p.a, colorRed(background));
  }
  return bytes;
}

result<splashPicture> makeSplashPicture(bool dark, double scale) {
  auto logo = decodePNG(splashLogoPNG());
  if (!logo) return fail(logo.error());
  splashPicture picture;
  // Truncated as in placeStartupSplash, so the same scale gives exactly the window's side.
  picture.size = static_cast<std::int32_t>(splashUnits * scale);
  picture.scale = scale;
  picture.colors = startupSplashColors(dark);
  picture.imageWidth = static_cast<std::int32_t>(logo->width);
  picture.imageHeight = static_cast<std::int32_t>(logo->height);
  picture.pixels = composeSplashLogo(*logo, picture.colors.background);
  picture.font = nativeFont(nativeScale{scale}, 13, 500);
  return picture;
}

frameRect splashOrbArea(double scale) {
  nativeScale s{scale};
  return {s(150), s(253), s(190), s(287)};
}

void paintStartupSplash(nativeCanvas& canvas, const splashPicture& picture, double t) {
  nativeScale s{picture.scale};
  std::int32_t size = picture.size;
  const splashColors& colors = picture.colors;
  nativeFill(canvas, {0, 0, size, size}, colors.background);

  std::int32_t w = s(250);
  std::int32_t h = picture.imageWidth > 0 ? w * picture.imageHeight / picture.imageWidth : 0;
  std::int32_t x = (size - w) / 2;
  std::int32_t y = s(16);
  canvas.image({x, y, x + w, y + h}, {picture.imageWidth, picture.imageHeight, picture.pixels});

  // Comes after the logo, whose box reaches down to 266 units and so into the orb's area, which
  // starts at 253.
  drawNativeLoadingOrb(canvas, size / 2, s(270), s(32), colors.background, splashOrbColor, t);
  nativeDrawText(canvas, picture.font, splashText, {s(36), s(285), size - s(36), size - s(28)},
                 colors.text, textCenter | textVCenter | textSingleLine);
  canvas.ellipse({0, 0, size, size}, colors.line);
}

}  // namespace talvek
