/*
 * Measures an X display for window placement: the usable rectangle of its primary monitor and its
 * dots per inch. The rectangle starts as the whole screen, narrows to a monitor when RandR can
 * name one, and is then intersected with the work area of the current desktop, read from root
 * window properties. A step that finds nothing usable keeps the wider result of the step before,
 * so a bare server still yields a rectangle.
 */
#include "native/x_screen_linux.h"

#include <X11/Xatom.h>
#include <X11/Xresource.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace talvek {
namespace {

frameRect primaryMonitor(Display* display, Window root) {
  int screen = DefaultScreen(display);
  frameRect whole{0, 0, DisplayWidth(display, screen), DisplayHeight(display, screen)};
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  // Monitors came with RandR 1.5; asking an older server would be a protocol error.
  if (!XRRQueryExtension(display, &event, &error) || !XRRQueryVersion(display, &major, &minor) ||
      major < 1 || (major == 1 && minor < 5))
    return whole;
  int count = 0;
  XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
  if (monitors == nullptr) return whole;
  frameRect found = whole;
  for (int i = 0; i < count; ++i) {
    const XRRMonitorInfo& m = monitors[i];
    // The first monitor is held until a primary one replaces it. Right and Bottom are edges, not
    // sizes: x 1920 with width 1280 gives Left 1920 and Right 3200.
    if (i == 0 || m.primary) found = {m.x, m.y, m.x + m.width, m.y + m.height};
    if (m.primary) break;
  }
  XRRFreeMonitors(monitors);
  return found;
}

// A CARDINAL[] property of the root window, or an empty list.
std::vector<long> rootCardinals(Display* display, Window root, const char* name) {
  // True asks for an existing atom only, so a name nobody has interned gives None and creates
  // nothing on the server.
  Atom property = XInternAtom(display, name, True);
  if (property == None) return {};
  Atom type = None;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  std::vector<long> values;
  if (XGetWindowProperty(display, root, property, 0, 1024, False, XA_CARDINAL, &type, &format,
                         &count, &after, &data) == Success &&
      type == XA_CARDINAL && format == 32 && data != nullptr) {
    auto* longs = reinterpret_cast<long*>(data);  // format 32 comes as long
    values.assign(longs, longs + count);
  }
  // Freed outside the check, since a property of another type or format can still come with a
  // buffer.
  if (data != nullptr) XFree(data);
  return values;
}

}  // namespace

frameRect xPrimaryWorkArea(Display* display) {
  Window root = DefaultRootWindow(display);
  frameRect monitor = primaryMonitor(display, root);
  std::vector<long> areas = rootCardinals(display, root, "_NET_WORKAREA");
  std::vector<long> desktop = rootCardinals(display, root, "_NET_CURRENT_DESKTOP");
  // Each desktop takes four numbers, x, y, width and height. Desktop 2 starts at index 8 and needs
  // at least 12 entries; a shorter list falls back to the monitor.
  std::size_t index = desktop.empty() ? 0 : static_cast<std::size_t>(desktop[0]) * 4;
  if (index + 4 > areas.size()) return monitor;
  frameRect work{static_cast<std::int32_t>(areas[index]),
                 static_cast<std::int32_t>(areas[index + 1]),
                 static_cast<std::int32_t>(areas[index] + areas[index + 2]),
                 static_cast<std::int32_t>(areas[index + 1] + areas[index + 3])};
  frameRect both{std::max(monitor.Left, work.Left), std::max(monitor.Top, work.Top),
                 std::min(monitor.Right, work.Right), std::min(monitor.Bottom, work.Bottom)};
  // A work area that does not touch the monitor gives a width or height of zero or less, which is
  // no use as a window area.
  return both.width() > 0 && both.height() > 0 ? both : monitor;
}

double xScreenDpi(Display* display) {
  const char* resources = XResourceManagerString(display);
  if (resources == nullptr) return 96;
  XrmDatabase database = XrmGetStringDatabase(resources);
  char* type = nullptr;
  XrmValue value{};
  double dpi = 96;
  if (database != nullptr && XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) &&
      value.addr != nullptr) {
    char* end = nullptr;
    double read = std::strtod(value.addr, &end);
    // When no number can be read, end stays at the start of the text; that, zero and negative
    // values keep 96.
    if (end != value.addr && read > 0) dpi = read;
  }
  // Destroyed only after the number is parsed, because value.addr points into the database.
  if (database != nullptr) XrmDestroyDatabase(database);
  return dpi;
}

}  // namespace talvek
