#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "app_window/frame.h"

namespace talvek {

// A colour in the Win32 COLORREF layout 0x00BBGGRR: red in the low byte.
using nativeColor = std::uint32_t;

inline constexpr std::uint8_t colorRed(nativeColor c) { return c & 0xFF; }
inline constexpr std::uint8_t colorGreen(nativeColor c) { return (c >> 8) & 0xFF; }
inline constexpr std::uint8_t colorBlue(nativeColor c) { return (c >> 16) & 0xFF; }
inline constexpr nativeColor rgbColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  return red | (green << 8) | (static_cast<nativeColor>(blue) << 16);
}

// Text layout flags, with the values of Win32's DT_* flags so that the GDI canvas
// passes them through.
inline constexpr std::uint32_t textCenter = 0x1;
inline constexpr std::uint32_t textRight = 0x2;
inline constexpr std::uint32_t textVCenter = 0x4;
inline constexpr std::uint32_t textBottom = 0x8;
inline constexpr std::uint32_t textWordBreak = 0x10;
inline constexpr std::uint32_t textSingleLine = 0x20;
inline constexpr std::uint32_t textNoClip = 0x100;
inline constexpr std::uint32_t textNoPrefix = 0x800;
inline constexpr std::uint32_t textEndEllipsis = 0x8000;

// A font as the windows ask for it. height follows CreateFontW: negative for a
// character (em) height, in device pixels.
struct nativeFontSpec {
  std::int32_t height = 0;
  std::int32_t weight = 400;
  std::string face = "Segoe UI";

  bool operator==(const nativeFontSpec&) const = default;
};

// Pixels top-down, four bytes each: blue, green, red and an unused byte.
struct nativePixels {
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::span<const std::uint8_t> bytes;
};

// What the native windows draw with, in device pixels. The GDI canvas draws on a
// device context, the Cairo canvas on a cairo_t; models paint through this alone.
class nativeCanvas {
 public:
  virtual ~nativeCanvas() = default;

  virtual void fill(const frameRect& rect, nativeColor colour) = 0;
  // A rectangle with corners rounded by an ellipse of corner × corner pixels, filled
  // with face and outlined with a one-pixel line.
  virtual void roundBox(const frameRect& rect, nativeColor face, nativeColor line,
                        std::int32_t corner) = 0;
  // The ellipse inside rect, outlined with a one-pixel line and not filled.
  virtual void ellipse(const frameRect& rect, nativeColor line) = 0;
  virtual void setPixel(std::int32_t x, std::int32_t y, nativeColor colour) = 0;
  // Text laid out in rect by the flags, on a transparent background. "&" is drawn as
  // it stands (as with textNoPrefix) and NUL characters as U+FFFD.
  virtual void text(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                    nativeColor colour, std::uint32_t flags) = 0;
  // The rectangle the text takes when laid out by the flags from rect's top left
  // corner (with textWordBreak, within rect's width), by the same rules as text.
  virtual frameRect measureText(const nativeFontSpec& font, std::string_view text,
                                const frameRect& rect, std::uint32_t flags) = 0;
  // The image stretched to fill rect, smoothly.
  virtual void image(const frameRect& rect, const nativePixels& pixels) = 0;
  // The program's icon, scaled to rect.
  virtual void icon(const frameRect& rect) = 0;
};

}  // namespace talvek
