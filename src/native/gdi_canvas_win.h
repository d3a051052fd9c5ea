#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <tuple>

#include "native/native_canvas.h"

namespace talvek {

// The font of the spec (CreateFontW); the caller deletes it.
HFONT createGdiFont(const nativeFontSpec& spec);

// The header of a top-down 32-bit bitmap of width x height: blue, green, red and an unused
// byte per pixel, rows from the top.
inline BITMAPINFO topDownBitmap(std::int32_t width, std::int32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// The canvas over a device context the caller owns (from BeginPaint, WM_PRINTCLIENT,
// GetDC or a memory DC), or over a window's own context. Fonts are created on first use
// and deleted with the canvas; brushes and pens live for one call.
class gdiCanvas final : public nativeCanvas {
 public:
  explicit gdiCanvas(HDC dc) : dc_(dc) {}
  // Over the window's device context (GetDC), released with the canvas.
  explicit gdiCanvas(HWND window) : dc_(GetDC(window)), window_(window) {}
  ~gdiCanvas() override;
  gdiCanvas(const gdiCanvas&) = delete;
  gdiCanvas& operator=(const gdiCanvas&) = delete;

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
  HFONT font(const nativeFontSpec& spec);
  // DrawTextW with the font selected; returns the rectangle DrawTextW leaves.
  RECT drawText(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                std::uint32_t flags);

  HDC dc_;
  HWND window_ = nullptr;  // the window whose context dc_ is, released at the end
  std::map<std::tuple<std::int32_t, std::int32_t, std::string>, HFONT> fonts_;
};

}  // namespace talvek
