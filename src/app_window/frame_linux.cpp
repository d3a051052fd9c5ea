#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "app_window/frame_window.h"
#include "platform/gtk_display_linux.h"

// The GTK window follows the frame's Windows behaviour: undecorated, a 4-pixel resize
// band while restored, and the same close decision. Without a window manager (a till
// running a bare X server) the frame maximises the window itself and minimising hides
// it until it is brought to the front again.

namespace talvek {
namespace {

// The frame's own state of a window, for when no window manager does the work.
struct frameState {
  bool managed = true;     // a window manager maximises and minimises the window
  bool maximized = false;  // maximised by the frame itself
  frameRect restored;      // where the frame puts the window back
};

GtkWindow* gtkWindowOf(windowHandle window) { return static_cast<GtkWindow*>(window); }

frameState& stateOf(GtkWindow* window) {
  auto* state = static_cast<frameState*>(g_object_get_data(G_OBJECT(window), "talvek-frame"));
  if (state == nullptr) {
    state = new frameState;
    g_object_set_data_full(G_OBJECT(window), "talvek-frame", state,
                           [](gpointer data) { delete static_cast<frameState*>(data); });
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    if (GDK_IS_X11_DISPLAY(display)) {
      state->managed = gdk_x11_screen_supports_net_wm_hint(
          gtk_widget_get_screen(GTK_WIDGET(window)),
          gdk_atom_intern_static_string("_NET_WM_STATE_MAXIMIZED_VERT"));
    }
  }
  return *state;
}

bool maximizedNow(GtkWindow* window) {
  frameState& state = stateOf(window);
  return state.managed ? gtk_window_is_maximized(window) : state.maximized;
}

void updateResizeBand(GtkWindow* window) {
  gtk_container_set_border_width(GTK_CONTAINER(window), maximizedNow(window) ? 0 : resizeBand);
}

// Lets the window manager answer a state request before the caller reads the state.
void awaitState(GtkWindow* window, bool maximized) {
  for (int i = 0; i < 100 && gtk_window_is_maximized(window) != maximized; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (gtk_window_is_maximized(window) == maximized) break;
    g_usleep(10000);
  }
}

void setMaximized(GtkWindow* window, bool maximized) {
  frameState& state = stateOf(window);
  if (state.managed) {
    if (maximized) {
      gtk_window_maximize(window);
    } else {
      gtk_window_unmaximize(window);
    }
    if (gtk_widget_get_mapped(GTK_WIDGET(window))) awaitState(window, maximized);
  } else if (maximized != state.maximized) {
    if (maximized) state.restored = frameWindow::windowRect(window);
    state.maximized = maximized;
    frameWindow::placeWindow(window, maximized ? appMonitorWorkArea(window) : state.restored);
  }
  updateResizeBand(window);
}

// The edge or corner under a point of a restored window, for the resize band.
std::optional<GdkWindowEdge> bandEdge(GtkWindow* window, double x, double y) {
  int width = gtk_widget_get_allocated_width(GTK_WIDGET(window));
  int height = gtk_widget_get_allocated_height(GTK_WIDGET(window));
  bool left = x < resizeBand;
  bool right = x >= width - resizeBand;
  bool top = y < resizeBand;
  bool bottom = y >= height - resizeBand;
  if (top && left) return GDK_WINDOW_EDGE_NORTH_WEST;
  if (top && right) return GDK_WINDOW_EDGE_NORTH_EAST;
  if (bottom && left) return GDK_WINDOW_EDGE_SOUTH_WEST;
  if (bottom && right) return GDK_WINDOW_EDGE_SOUTH_EAST;
  if (left) return GDK_WINDOW_EDGE_WEST;
  if (right) return GDK_WINDOW_EDGE_EAST;
  if (top) return GDK_WINDOW_EDGE_NORTH;
  if (bottom) return GDK_WINDOW_EDGE_SOUTH;
  return std::nullopt;
}

const char* cursorName(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST:
      return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH:
      return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST:
      return "ne-resize";
    case GDK_WINDOW_EDGE_WEST:
      return "w-resize";
    case GDK_WINDOW_EDGE_EAST:
      return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST:
      return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH:
      return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST:
      return "se-resize";
  }
  return "default";
}

gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer) {
  try {
    // A form modal to the window has made it insensitive. Like a disabled window on
    // Windows it takes no close request from the user until the form is gone; the
    // close the application itself approved still goes through.
    if (!gtk_widget_get_sensitive(widget) && !appClose().closeApproved) return TRUE;
    return appCloseRequested(widget) ? FALSE : TRUE;
  } catch (...) {
    return TRUE;
  }
}

gboolean onStateChanged(GtkWidget* widget, GdkEventWindowState*, gpointer) {
  updateResizeBand(GTK_WINDOW(widget));
  return FALSE;
}

gboolean onConfigure(GtkWidget* widget, GdkEventConfigure*, gpointer) {
  try {
    if (appFrame().positionNativeLogin) appFrame().positionNativeLogin(widget);
  } catch (...) {
  }
  return FALSE;
}

gboolean onBandPress(GtkWidget* widget, GdkEventButton* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  if (event->button != 1 || event->type != GDK_BUTTON_PRESS || maximizedNow(window)) return FALSE;
  auto edge = bandEdge(window, event->x, event->y);
  if (!edge) return FALSE;
  gtk_window_begin_resize_drag(window, *edge, 1, static_cast<gint>(event->x_root),
                               static_cast<gint>(event->y_root), event->time);
  return TRUE;
}

gboolean onBandMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  GtkWindow* window = GTK_WINDOW(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr || event->window != surface) return FALSE;
  auto edge = maximizedNow(window) ? std::nullopt : bandEdge(window, event->x, event->y);
  GdkCursor* cursor = gdk_cursor_new_from_name(gtk_widget_get_display(widget),
                                               edge ? cursorName(*edge) : "default");
  gdk_window_set_cursor(surface, cursor);
  if (cursor != nullptr) g_object_unref(cursor);
  return FALSE;
}

// The pointer's position on the screen, for the window manager's move and size loops.
void pointerPosition(GtkWindow* window, gint& x, gint& y) {
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window)));
  GdkDevice* pointer = seat == nullptr ? nullptr : gdk_seat_get_pointer(seat);
  x = y = 0;
  if (pointer != nullptr) gdk_device_get_position(pointer, nullptr, &x, &y);
}

gboolean closeLater(gpointer data) {
  auto* window = static_cast<GtkWindow*>(data);
  gtk_window_close(window);
  g_object_unref(window);
  return G_SOURCE_REMOVE;
}

gboolean drainLater(gpointer data) {
  try {
    drainAppUIQueueOf(data);
  } catch (...) {
  }
  return G_SOURCE_REMOVE;
}

// Work posted to the window thread runs at the default priority, above GTK's layout and
// painting: an idle source would wait for as long as the window keeps repainting (an
// animation of the page on a large window can repaint without pause), as posted messages
// on Windows come before painting.
void postToWindowThread(GSourceFunc work, gpointer data) {
  g_idle_add_full(G_PRIORITY_DEFAULT, work, data, nullptr);
}

constexpr GdkWindowEdge gdkEdges[] = {GDK_WINDOW_EDGE_WEST,       GDK_WINDOW_EDGE_EAST,
                                      GDK_WINDOW_EDGE_NORTH,      GDK_WINDOW_EDGE_NORTH_WEST,
                                      GDK_WINDOW_EDGE_NORTH_EAST, GDK_WINDOW_EDGE_SOUTH,
                                      GDK_WINDOW_EDGE_SOUTH_WEST, GDK_WINDOW_EDGE_SOUTH_EAST};

}  // namespace

void installAppFrame(windowHandle handle) {
  GtkWindow* window = gtkWindowOf(handle);
  stateOf(window);
  gtk_window_set_decorated(window, FALSE);
  GdkGeometry limits{};
  limits.min_width = minimumWindowWidth;
  limits.min_height = minimumWindowHeight;
  gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
  gtk_widget_add_events(GTK_WIDGET(window), GDK_BUTTON_PRESS_MASK | GDK_POINTER_MOTION_MASK);
  g_signal_connect(window, "delete-event", G_CALLBACK(onDelete), nullptr);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onStateChanged), nullptr);
  g_signal_connect(window, "configure-event", G_CALLBACK(onConfigure), nullptr);
  g_signal_connect(window, "button-press-event", G_CALLBACK(onBandPress), nullptr);
  g_signal_connect(window, "motion-notify-event", G_CALLBACK(onBandMotion), nullptr);
  updateResizeBand(window);
}

void startAppWindow(windowHandle handle, std::int32_t width, std::int32_t height) {
  GtkWindow* window = gtkWindowOf(handle);
  frameRect rect = centeredAppRect(appMonitorWorkArea(handle), width, height);
  frameWindow::placeWindow(window, rect);
  frameState& state = stateOf(window);
  if (state.managed) {
    gtk_window_maximize(window);
  } else {
    state.restored = rect;
    state.maximized = true;
    frameWindow::placeWindow(window, appMonitorWorkArea(handle));
  }
  updateResizeBand(window);
}

frameRect appMonitorWorkArea(windowHandle handle) {
  GtkWidget* widget = GTK_WIDGET(gtkWindowOf(handle));
  GdkDisplay* display = gtk_widget_get_display(widget);
  GdkWindow* surface = gtk_widget_get_window(widget);
  GdkMonitor* monitor = surface != nullptr ? gdk_display_get_monitor_at_window(display, surface)
                                           : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) return primaryWorkArea();
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

frameRect primaryWorkArea() {
  if (!platform::gtkDisplayReady()) return {};
  GdkDisplay* display = gdk_display_get_default();
  GdkMonitor* monitor = display == nullptr ? nullptr : gdk_display_get_primary_monitor(display);
  if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
  if (monitor == nullptr) return {};
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  return {area.x, area.y, area.x + area.width, area.y + area.height};
}

// GTK and WebKitGTK both measure in logical pixels and GDK applies the monitor's scale
// itself, so one unit of the page is one unit of the window.
unsigned windowDPI(windowHandle) { return 96; }

bool appWindowAction(windowHandle handle, std::string_view action) {
  GtkWindow* window = gtkWindowOf(handle);
  gint x = 0;
  gint y = 0;
  if (action == "drag") {
    pointerPosition(window, x, y);
    gtk_window_begin_move_drag(window, 1, x, y, GDK_CURRENT_TIME);
  } else if (int edge = frameWindow::sizingEdge(action); edge != 0) {
    pointerPosition(window, x, y);
    gtk_window_begin_resize_drag(window, gdkEdges[edge - 1], 1, x, y, GDK_CURRENT_TIME);
  } else if (action == "maximize") {
    setMaximized(window, !maximizedNow(window));
  } else if (action == "minimize") {
    if (stateOf(window).managed) {
      gtk_window_iconify(window);
    } else {
      gtk_widget_hide(GTK_WIDGET(window));
    }
  } else if (action == "close") {
    postAppWindowClose(handle);
  } else if (action != "state") {
    return false;
  }
  return true;
}

bool appWindowMaximized(windowHandle window) { return maximizedNow(gtkWindowOf(window)); }

void postAppWindowClose(windowHandle window) {
  postToWindowThread(closeLater, g_object_ref(G_OBJECT(gtkWindowOf(window))));
}

void bringAppWindowToFront(windowHandle window) { gtk_window_present(gtkWindowOf(window)); }

namespace frameWindow {

frameRect windowRect(windowHandle handle) {
  GtkWindow* window = gtkWindowOf(handle);
  GdkWindow* surface = gtk_widget_get_window(GTK_WIDGET(window));
  if (surface != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window))) {
    GdkRectangle extents;
    gdk_window_get_frame_extents(surface, &extents);
    return {extents.x, extents.y, extents.x + extents.width, extents.y + extents.height};
  }
  gint x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  return {x, y, x + width, y + height};
}

// X11 applies a placement asynchronously; the wait makes it take effect before the
// caller reads the rectangle again, as SetWindowPos does on Windows. A window manager
// may adjust the placement, so the wait is bounded.
void placeWindow(windowHandle handle, const frameRect& rect) {
  GtkWindow* window = gtkWindowOf(handle);
  gtk_window_move(window, rect.Left, rect.Top);
  gtk_window_resize(window, std::max(rect.width(), 1), std::max(rect.height(), 1));
  if (!gtk_widget_get_mapped(GTK_WIDGET(window))) return;
  for (int i = 0; i < 50 && windowRect(handle) != rect; ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (windowRect(handle) != rect) g_usleep(10000);
  }
}

void restoreWindow(windowHandle handle) {
  GtkWindow* window = gtkWindowOf(handle);
  if (!gtk_widget_get_visible(GTK_WIDGET(window))) gtk_widget_show(GTK_WIDGET(window));
  gtk_window_deiconify(window);
  setMaximized(window, false);
}

void postUIQueueWake(windowHandle window) { postToWindowThread(drainLater, window); }

}  // namespace frameWindow
}  // namespace talvek
