/*
 * Provides an in-memory Cairo surface for canvas tests and adds two cases that depend on GTK's
 * default icons and on the installed fonts. Drawing goes through cairoCanvas into an RGB24 image;
 * pixel() reads single colours back from it, and save() writes it out as a PNG.
 */
#include "native/cairo_canvas_linux.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstring>

#include "native/native_canvas_fixture.h"

namespace talvek {
namespace {

class cairoSurface final : public canvasSurface {
 public:
  cairoSurface(std::int32_t width, std::int32_t height, nativeColor background)
      : surface_(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)),
        cr_(cairo_create(surface_)),
        canvas_(cr_) {
    canvas_.fill({0, 0, width, height}, background);
  }
  ~cairoSurface() override {
    cairo_destroy(cr_);
    cairo_surface_destroy(surface_);
  }

  nativeCanvas& canvas() override { return canvas_; }

  nativeColor pixel(std::int32_t x, std::int32_t y) override {
    // Cairo may still hold back drawing, so the image must be flushed before its bytes are read
    // directly. x and y are not checked and must lie within the surface.
    cairo_surface_flush(surface_);
    // Rows are a stride apart, which may be more than four bytes times the width.
    const unsigned char* row =
        cairo_image_surface_get_data(surface_) + y * cairo_image_surface_get_stride(surface_);
    std::uint32_t word;
    std::memcpy(&word, row + 4 * x, 4);  // 0x00RRGGBB
    return rgbColor((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
  }

  void save(const std::string& name) override {
    auto path = canvasOutputFolder() / (name + ".png");
    EXPECT_EQ(cairo_surface_write_to_png(surface_, path.c_str()), CAIRO_STATUS_SUCCESS) << path;
  }

 private:
  // The declaration order is the construction order: the context needs the surface, and the canvas
  // needs the context.
  cairo_surface_t* surface_;
  cairo_t* cr_;
  cairoCanvas canvas_;
};

TEST(CairoCanvas, IconIsTheDefaultWindowIconScaled) {
  // The process may have given its windows the program icon already. The list GTK
  // returns does not hold its pictures: setting another list could free them.
  GList* programIcons = gtk_window_get_default_icon_list();
  g_list_foreach(
      programIcons, [](gpointer icon, gpointer) { g_object_ref(icon); }, nullptr);
  // Without default icons the call must leave the background untouched.
  gtk_window_set_default_icon_list(nullptr);
  auto surface = makeCanvasSurface(64, 64, 0xFFFFFF);
  surface->canvas().icon({8, 8, 36, 36});
  EXPECT_FALSE(surface->inkBounds({0, 0, 64, 64}, 0xFFFFFF)) << "drawn without an icon";

  // Two sizes; the 32-pixel one is the smallest that covers 28 × 28.
  GdkPixbuf* small = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 16, 16);
  GdkPixbuf* large = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 32, 32);
  GdkPixbuf* huge = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, 256, 256);
  // These fills are 0xRRGGBBAA, so large is opaque red, while a nativeColor keeps red in its
  // lowest byte. That is why the pixel expected at the end is 0x0000FF.
  gdk_pixbuf_fill(small, 0x00FF00FF);
  gdk_pixbuf_fill(large, 0xFF0000FF);
  gdk_pixbuf_fill(huge, 0x0000FFFF);
  // The expected icon comes last and the largest first, so neither taking the first entry nor
  // taking the largest would pass.
  GList* icons = g_list_append(g_list_append(g_list_append(nullptr, huge), small), large);
  gtk_window_set_default_icon_list(icons);
  surface->canvas().icon({8, 8, 36, 36});
  // The program's icons go back before any check. GTK then holds its own references, and the ones
  // added above can be dropped.
  gtk_window_set_default_icon_list(programIcons);
  g_list_free_full(programIcons, g_object_unref);
  g_list_free(icons);
  for (auto* pixbuf : {small, large, huge}) g_object_unref(pixbuf);

  EXPECT_EQ(surface->inkBounds({0, 0, 64, 64}, 0xFFFFFF), (frameRect{8, 8, 36, 36}));
  EXPECT_EQ(surface->pixel(20, 20), 0x0000FF);
}

TEST(CairoCanvas, MissingSegoeUIFallsBackToAnInstalledFace) {
  auto surface = makeCanvasSurface(200, 40, 0xFFFFFF);
  surface->canvas().text({.height = -14, .weight = 600}, "TALVEK POS", {0, 0, 200, 40}, 0x000000,
                         textSingleLine | textVCenter);
  auto ink = surface->inkBounds({0, 0, 200, 40}, 0xFFFFFF);
  ASSERT_TRUE(ink);
  // The face differs from machine to machine, so only loose bounds are checked: visible text of
  // plausible width, no taller than the font size.
  EXPECT_GT(ink->width(), 40);
  EXPECT_LE(ink->height(), 14);
}

}  // namespace

// Outside the unnamed namespace, so that code in other source files can link to it.
std::unique_ptr<canvasSurface> makeCanvasSurface(std::int32_t width, std::int32_t height,
                                                 nativeColor background) {
  return std::make_unique<cairoSurface>(width, height, background);
}

}  // namespace talvek
