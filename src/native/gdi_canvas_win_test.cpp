/*
 * Gives the canvas tests a GDI drawing surface whose pixels can be read straight from memory, and
 * checks how the program icon is drawn. The surface draws through a gdiCanvas into a bitmap
 * selected into a memory DC, while pixel and save read that bitmap's bits directly.
 * makeCanvasSurface sits outside the unnamed namespace, so code in other files can obtain the
 * surface through its base type.
 */
#include "native/gdi_canvas_win.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "native/native_canvas_fixture.h"

namespace talvek {
namespace {

// A top-down 32-bit DIB section selected into a memory DC.
class gdiSurface final : public canvasSurface {
 public:
  gdiSurface(std::int32_t width, std::int32_t height, nativeColor background)
      : width_(width), height_(height), dc_(CreateCompatibleDC(nullptr)) {
    BITMAPINFO info = topDownBitmap(width, height);
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    old_ = SelectObject(dc_, bitmap_);
    canvas_.emplace(dc_);
    canvas_->fill({0, 0, width, height}, background);
  }
  ~gdiSurface() override {
    // The canvas goes first, while its DC still exists. The bitmap must then be selected out,
    // because GDI does not delete one that is still selected into a DC.
    canvas_.reset();
    SelectObject(dc_, old_);
    DeleteObject(bitmap_);
    DeleteDC(dc_);
  }

  nativeCanvas& canvas() override { return *canvas_; }

  nativeColor pixel(std::int32_t x, std::int32_t y) override {
    // GDI may batch drawing calls, so they are flushed before the bits are read.
    GdiFlush();
    std::uint32_t word;  // 0x00RRGGBB
    // Four bytes a pixel without row padding: (9, 29) on a surface 40 wide starts at byte 4 * (29
    // * 40 + 9) = 4676.
    std::memcpy(&word, static_cast<const std::uint8_t*>(bits_) + 4 * (y * width_ + x), 4);
    return rgbColor((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
  }

  // A BMP file of the pixels.
  void save(const std::string& name) override {
    GdiFlush();
    std::uint32_t bytes = 4 * width_ * height_;
    BITMAPFILEHEADER file{};
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
    file.bfSize = file.bfOffBits + bytes;
    // The negative height is kept in the file, so the rows can be written in memory order, top
    // first.
    BITMAPINFOHEADER header = topDownBitmap(width_, height_).bmiHeader;
    std::ofstream out(canvasOutputFolder() / (name + "-gdi.bmp"), std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&header), sizeof(header));
    out.write(static_cast<const char*>(bits_), bytes);
    EXPECT_TRUE(out.good()) << name;
  }

 private:
  std::int32_t width_;
  std::int32_t height_;
  HDC dc_;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
  std::optional<gdiCanvas> canvas_;
};

TEST(GdiCanvas, IconIsTheProgramIconResourceScaled) {
  ASSERT_NE(LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1)), nullptr);
  gdiSurface surface(40, 40, 0xFFFFFF);
  surface.canvas().icon({4, 4, 36, 36});
  auto ink = surface.inkBounds({0, 0, 40, 40}, 0xFFFFFF);
  ASSERT_TRUE(ink);
  EXPECT_GE(ink->Left, 4);
  EXPECT_GE(ink->Top, 4);
  EXPECT_LE(ink->Right, 36);
  EXPECT_LE(ink->Bottom, 36);
  // The mark's red beside the letter's stem.
  nativeColor mark = surface.pixel(4 + 5, 4 + 25);
  EXPECT_GT(colorRed(mark), 150);
  EXPECT_LT(colorGreen(mark), 90);
}

}  // namespace

std::unique_ptr<canvasSurface> makeCanvasSurface(std::int32_t width, std::int32_t height,
                                                 nativeColor background) {
  return std::make_unique<gdiSurface>(width, height, background);
}

}  // namespace talvek
