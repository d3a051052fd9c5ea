/*
 * Paints boxes, outlines, text, pixel images and the program icon through Cairo and Pango while
 * keeping GDI's conventions for edges and text flags. The drawing methods bracket their work with
 * cairo_save and cairo_restore, so a colour, clip or scale set by one call does not reach the
 * next. Box and ellipse outlines share one path builder. Painting and measuring text share one
 * layout builder, so a measured size matches what is later drawn with the same font and flags.
 */
#include "native/cairo_canvas_linux.h"

#include <gtk/gtk.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#include "base/utf16.h"

namespace talvek {
namespace {

void setColour(cairo_t* cr, nativeColor colour) {
  // Cairo takes channels from 0 to 1. The divisor is a double because integer division would turn
  // every value below 255 into 0.
  cairo_set_source_rgb(cr, colorRed(colour) / 255.0, colorGreen(colour) / 255.0,
                       colorBlue(colour) / 255.0);
}

// Besides skipping useless work, this keeps roundedPath valid: a width of 0 would give std::clamp
// an upper bound of −0.5, below its lower bound.
bool isEmpty(const frameRect& rect) { return rect.width() <= 0 || rect.height() <= 0; }

// The outline of a shape drawn with a one-pixel pen covers the pixels from left to
// right − 1 and from top to bottom − 1, as GDI draws it: the path runs through the
// middle of those pixels.
void roundedPath(cairo_t* cr, const frameRect& rect, double radiusX, double radiusY) {
  // For edges 10 and 20 the path runs from 10.5 to 19.5, and a pen one pixel wide then covers
  // exactly pixels 10 to 19.
  double left = rect.Left + 0.5;
  double top = rect.Top + 0.5;
  double width = rect.width() - 1.0;
  double height = rect.height() - 1.0;
  // A radius stops at half the side, so opposite corners never overlap. The ellipse method relies
  // on this: it passes the full width and height, and the four quarter arcs meet as one ellipse.
  radiusX = std::clamp(radiusX, 0.0, width / 2);
  radiusY = std::clamp(radiusY, 0.0, height / 2);
  cairo_new_path(cr);
  if (radiusX <= 0 || radiusY <= 0) {
    cairo_rectangle(cr, left, top, width, height);
    return;
  }
  // Adds a quarter of a unit circle stretched to the two radii. The path is not part of the state
  // that cairo_restore brings back, so the arc stays while the scale goes, and the later stroke
  // keeps an even pen width.
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, radiusX, radiusY);
    cairo_arc(cr, 0, 0, 1, from, from + M_PI / 2);
    cairo_restore(cr);
  };
  // The corners run clockwise from the top right. cairo_arc draws a straight line from the current
  // point to its start, which yields the right, bottom and left edges; closing the path adds the
  // top one.
  corner(left + width - radiusX, top + radiusY, -M_PI / 2);
  corner(left + width - radiusX, top + height - radiusY, 0);
  corner(left + radiusX, top + height - radiusY, M_PI / 2);
  corner(left + radiusX, top + radiusY, M_PI);
  cairo_close_path(cr);
}

void strokeOnePixel(cairo_t* cr, nativeColor line) {
  setColour(cr, line);
  cairo_set_line_width(cr, 1);
  cairo_stroke(cr);
}

struct layoutDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using layoutPtr = std::unique_ptr<PangoLayout, layoutDeleter>;

// A Pango layout that follows DrawTextW's rules for the flags it supports.
layoutPtr textLayout(cairo_t* cr, const nativeFontSpec& font, std::string_view text,
                     const frameRect& rect, std::uint32_t flags) {
  layoutPtr layout(pango_cairo_create_layout(cr));
  PangoFontDescription* description = pango_font_description_new();
  pango_font_description_set_family(description, font.face.c_str());
  pango_font_description_set_weight(description, static_cast<PangoWeight>(font.weight));
  // A GDI font height may be negative, meaning the character height, so the sign is dropped: −14
  // becomes 14 device pixels. An absolute size is not converted from points by the screen
  // resolution.
  pango_font_description_set_absolute_size(description, std::abs(font.height) * PANGO_SCALE);
  pango_layout_set_font_description(layout.get(), description);
  // The layout keeps its own copy of the description.
  pango_font_description_free(description);

  // Pango needs valid UTF-8 without NUL; the same replacements as for Win32.
  std::string valid = utf8FromUTF16(nativeUTF16(text));
  pango_layout_set_text(layout.get(), valid.data(), static_cast<int>(valid.size()));

  bool singleLine = flags & textSingleLine;
  pango_layout_set_single_paragraph_mode(layout.get(), singleLine);
  // The layout gets a width only when it has to shorten or wrap. Otherwise the width stays at
  // Pango's −1 for "none", which text() uses to decide who aligns the block. Negative rect widths
  // are raised to 0 so that they are not taken for "none".
  if (singleLine && (flags & textEndEllipsis)) {
    pango_layout_set_width(layout.get(), std::max(0, rect.width()) * PANGO_SCALE);
    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
  } else if (!singleLine && (flags & textWordBreak)) {
    pango_layout_set_width(layout.get(), std::max(0, rect.width()) * PANGO_SCALE);
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD);
  }
  // Centre wins when both alignment flags are set.
  pango_layout_set_alignment(layout.get(), (flags & textCenter)  ? PANGO_ALIGN_CENTER
                                           : (flags & textRight) ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
  return layout;
}

}  // namespace

void cairoCanvas::fill(const frameRect& rect, nativeColor colour) {
  if (isEmpty(rect)) return;
  cairo_save(cr_);
  setColour(cr_, colour);
  cairo_rectangle(cr_, rect.Left, rect.Top, rect.width(), rect.height());
  cairo_fill(cr_);
  cairo_restore(cr_);
}

void cairoCanvas::roundBox(const frameRect& rect, nativeColor face, nativeColor line,
                           std::int32_t corner) {
  if (isEmpty(rect)) return;
  cairo_save(cr_);
  // corner is the diameter of the corner ellipse, as RoundRect takes it, so 8 gives a radius of 4.
  roundedPath(cr_, rect, corner / 2.0, corner / 2.0);
  setColour(cr_, face);
  // The path must survive the fill, because the outline is stroked along the same path over the
  // edge of the face.
  cairo_fill_preserve(cr_);
  strokeOnePixel(cr_, line);
  cairo_restore(cr_);
}

void cairoCanvas::ellipse(const frameRect& rect, nativeColor line) {
  if (isEmpty(rect)) return;
  cairo_save(cr_);
  roundedPath(cr_, rect, rect.width(), rect.height());
  strokeOnePixel(cr_, line);
  cairo_restore(cr_);
}

void cairoCanvas::setPixel(std::int32_t x, std::int32_t y, nativeColor colour) {
  // A one-by-one rectangle on whole coordinates covers the pixel fully, so no antialiasing mixes
  // in the old colour.
  fill({x, y, x + 1, y + 1}, colour);
}

void cairoCanvas::text(const nativeFontSpec& font, std::string_view text, const frameRect& rect,
                       nativeColor colour, std::uint32_t flags) {
  auto layout = textLayout(cr_, font, text, rect, flags);
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);

  double x = rect.Left;
  // Without a layout width Pango aligns the lines within the widest one; the block
  // itself is placed in rect here.
  if (pango_layout_get_width(layout.get()) < 0) {
    // Integer division keeps the text on whole pixels: a 41-pixel line in a 100-pixel rect moves
    // by 29. Text wider than rect gets a negative shift and sticks out on both sides.
    if (flags & textCenter) x += (rect.width() - logical.width) / 2;
    if (flags & textRight) x += rect.width() - logical.width;
  }
  double y = rect.Top;
  // The vertical flags count only for a single line, as with DrawTextW; wrapped text starts at the
  // top.
  if (flags & textSingleLine) {
    if (flags & textVCenter) y = (rect.Top + rect.Bottom - logical.height) / 2;
    if (flags & textBottom) y = rect.Bottom - logical.height;
  }

  cairo_save(cr_);
  // The clip is set after cairo_save, so the restore below lifts it again.
  if (!(flags & textNoClip)) {
    cairo_rectangle(cr_, rect.Left, rect.Top, rect.width(), rect.height());
    cairo_clip(cr_);
  }
  setColour(cr_, colour);
  cairo_move_to(cr_, x, y);
  pango_cairo_show_layout(cr_, layout.get());
  cairo_restore(cr_);
}

frameRect cairoCanvas::measureText(const nativeFontSpec& font, std::string_view text,
                                   const frameRect& rect, std::uint32_t flags) {
  // Alignment is removed because in a layout with a width it would move logical.x away from the
  // left edge and push the measured right edge out. Nothing is painted, and the result may be
  // larger than rect.
  auto layout = textLayout(cr_, font, text, rect, flags & ~(textCenter | textRight));
  PangoRectangle logical;
  pango_layout_get_pixel_extents(layout.get(), nullptr, &logical);
  return {rect.Left, rect.Top, rect.Left + logical.x + logical.width,
          rect.Top + logical.y + logical.height};
}

void cairoCanvas::image(const frameRect& rect, const nativePixels& pixels) {
  // The width is widened before multiplying so that large dimensions do not overflow int. At four
  // bytes a pixel, a 2 × 2 picture needs 16 bytes; a shorter buffer would be read past its end.
  if (isEmpty(rect) || pixels.width <= 0 || pixels.height <= 0 ||
      pixels.bytes.size() < static_cast<std::size_t>(pixels.width) * pixels.height * 4)
    return;
  // RGB24 is one native-endian 0x00RRGGBB word per pixel: blue, green, red, unused on
  // this little-endian machine, the layout of the pixels.
  cairo_surface_t* source = cairo_image_surface_create_for_data(
      const_cast<unsigned char*>(pixels.bytes.data()), CAIRO_FORMAT_RGB24, pixels.width,
      pixels.height, pixels.width * 4);
  cairo_save(cr_);
  cairo_rectangle(cr_, rect.Left, rect.Top, rect.width(), rect.height());
  cairo_clip(cr_);
  cairo_translate(cr_, rect.Left, rect.Top);
  // Maps the whole picture onto rect: 64 source pixels in a 32-pixel rect scale by 0.5. The clip
  // was set before this, in device pixels.
  cairo_scale(cr_, static_cast<double>(rect.width()) / pixels.width,
              static_cast<double>(rect.height()) / pixels.height);
  cairo_set_source_surface(cr_, source, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
  // Smoothing at the border repeats the edge pixels instead of mixing in transparent ones, which
  // would fade the edges.
  cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
  cairo_paint(cr_);
  cairo_restore(cr_);
  // The surface only borrows pixels.bytes, so it is released before the caller can free them.
  cairo_surface_destroy(source);
}

void cairoCanvas::icon(const frameRect& rect) {
  // The program's icon is the default icon of its GTK windows; without one nothing is
  // drawn, as LoadIconW without the resource draws nothing.
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* best = nullptr;
  // Only widths are compared. With widths 256, 16 and 32 for a 28-pixel rect, 256 is taken first,
  // 16 is too small to replace it, and 32 wins as the smaller of the two that cover it.
  for (GList* item = icons; item; item = item->next) {
    auto* candidate = static_cast<GdkPixbuf*>(item->data);
    int size = gdk_pixbuf_get_width(candidate);
    int bestSize = best ? gdk_pixbuf_get_width(best) : 0;
    bool large = size >= rect.width();
    bool bestLarge = bestSize >= rect.width();
    // The smallest icon at least as large as rect, else the largest one.
    if (!best || (large && (!bestLarge || size < bestSize)) ||
        (!large && !bestLarge && size > bestSize))
      best = candidate;
  }
  // An empty rect is tested here rather than at the top, so the list is freed on that path too.
  if (best && !isEmpty(rect)) {
    cairo_save(cr_);
    cairo_rectangle(cr_, rect.Left, rect.Top, rect.width(), rect.height());
    cairo_clip(cr_);
    cairo_translate(cr_, rect.Left, rect.Top);
    cairo_scale(cr_, static_cast<double>(rect.width()) / gdk_pixbuf_get_width(best),
                static_cast<double>(rect.height()) / gdk_pixbuf_get_height(best));
    gdk_cairo_set_source_pixbuf(cr_, best, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  // Frees only the list nodes; the pictures still belong to GTK.
  g_list_free(icons);
}

}  // namespace talvek
