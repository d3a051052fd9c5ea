/*
 * Checks the size and a few pixels of the default icon that opening the display has set.
 */
#include "platform/gtk_display_linux.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdlib>

namespace talvek::platform {
namespace {

TEST(GtkDisplay, WindowsGetTheProgramIcon) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
  ASSERT_TRUE(gtkDisplayReady());
  GList* icons = gtk_window_get_default_icon_list();
  ASSERT_NE(icons, nullptr);
  auto* icon = GDK_PIXBUF(icons->data);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 256);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 256);
  ASSERT_TRUE(gdk_pixbuf_get_has_alpha(icon));
  const guchar* pixels = gdk_pixbuf_get_pixels(icon);
  // Rows may be padded, so the step between them is asked for and not computed from the width.
  int stride = gdk_pixbuf_get_rowstride(icon);
  // The rounded corner is clear; the mark around the letter is red.
  EXPECT_EQ(pixels[3], 0);
  // Row 200, column 40, with four bytes a pixel because of the alpha channel: red, green, blue,
  // alpha.
  const guchar* mark = pixels + 200 * stride + 40 * 4;
  EXPECT_GT(mark[0], 150);
  EXPECT_LT(mark[1], 90);
  EXPECT_EQ(mark[3], 255);
  // Frees only the list, as its icons still belong to GTK.
  g_list_free(icons);
}

}  // namespace
}  // namespace talvek::platform
