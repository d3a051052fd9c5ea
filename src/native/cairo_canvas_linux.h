#pragma once

#include <cairo.h>

#include "native/native_canvas.h"

namespace talvek {

// The canvas over a Cairo context whose user units are device pixels (a GTK widget's
// drawing context or an image surface). Text goes through Pango; "Segoe UI" falls back
// to what fontconfig offers in its place.
class cairoCanvas final : public nativeCanvas {
 public:
  explicit cairoCanvas(cairo_t* cr) : cr_(cr) {}

  void fill(const frameRect& rect, nativeColor colour) override;
  void roundBox(const frameRect& rect, nativeColor face, nativeColor line,
                std::int32_t corner) override;
  void ellipse(const frameRect& rect, nativeColor line) override;
  void setPixel(std::int32_t x, std::int32_t y, nativeColor colour) override;
  void text(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
            nativeColor colour, std::uint32_t flags) override;
  frameRect measureText(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                        std::uint32_t flags) override;
  void image(const frameRect& rect, const nativePixels& pixels) override;
  void icon(const frameRect& rect) override;

 private:
  cairo_t* cr_;
};

}  // namespace talvek
