/*
 * Initialises GTK once and sets the default window icon from PNG data in memory.
 */
#include "platform/gtk_display_linux.h"

#include <gtk/gtk.h>

#include <string_view>

namespace talvek {
std::string_view programIconPNG();
}

namespace talvek::platform {

namespace {

void useProgramIcon() {
  std::string_view png = programIconPNG();
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  if (loader == nullptr) return;
  // The loader must be closed before it is dropped, and only a successful close means that the
  // image is complete.
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                              nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    // The loader owns the pixbuf and GTK takes its own reference, so the loader can go afterwards.
    if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
  }
  g_object_unref(loader);
}

}  // namespace

bool gtkDisplayReady() {
  // A static local is set once, so a failure is remembered as well.
  static const bool ready = [] {
    if (!gtk_init_check(nullptr, nullptr)) return false;
    useProgramIcon();
    return true;
  }();
  return ready;
}

}  // namespace talvek::platform
