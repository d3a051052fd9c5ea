/*
 * Builds the rounded shape of a popup from a one-bit mask and runs single steps of a nested GTK
 * loop.
 */
#include "native/native_popup_view_linux.h"

#include <algorithm>
#include <cmath>

namespace talvek {

cairo_region_t* nativeRoundRegion(std::int32_t width, std::int32_t height, std::int32_t corner) {
  cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
  cairo_t* cr = cairo_create(mask);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  // The corner is a diameter: 16 gives a radius of 8, capped at half of each side so the arcs
  // cannot overlap.
  double r = std::min({corner / 2.0, width / 2.0, height / 2.0});
  cairo_new_path(cr);
  if (r <= 0) {
    cairo_rectangle(cr, 0, 0, width, height);
  } else {
    cairo_arc(cr, width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
  cairo_surface_destroy(mask);
  return region;
}

bool nativeLoopStep() {
  bool quitting = gtk_main_iteration_do(TRUE);
  // GTK also answers TRUE when no main loop is running, so the level tells a real ending apart.
  return !(quitting && gtk_main_level() > 0);
}

}  // namespace talvek
