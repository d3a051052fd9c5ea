#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <cairo.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "native/cairo_canvas_linux.h"
#include "native/native_motion.h"
#include "native/splash_picture.h"
#include "native/startup_splash_thread.h"
#include "native/x_screen_linux.h"
#include "platform/gtk_display_linux.h"

namespace talvek {
namespace {

using steadyClock = std::chrono::steady_clock;
constexpr auto tick = std::chrono::milliseconds(40);

// How other threads reach the splash thread: a byte written to this pipe. It lives as
// long as the last of the thread and the close request that hold it.
struct wakePipe {
  int read = -1;
  int write = -1;

  wakePipe() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
      read = ends[0];
      write = ends[1];
    }
  }
  ~wakePipe() {
    if (read >= 0) close(read);
    if (write >= 0) close(write);
  }
  wakePipe(const wakePipe&) = delete;
  wakePipe& operator=(const wakePipe&) = delete;

  void wake() const {
    char byte = 1;
    while (::write(write, &byte, 1) < 0 && errno == EINTR) {
    }
  }
};

void setAtomProperty(Display* display, Window window, const char* name, const char* value) {
  Atom atom = XInternAtom(display, value, False);
  XChangeProperty(display, window, XInternAtom(display, name, False), XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&atom), 1);
}

// Whether a compositing manager runs on the screen: only then do the transparent
// pixels of an ARGB window show what lies beneath.
bool compositing(Display* display, int screen) {
  std::string name = "_NET_WM_CM_S" + std::to_string(screen);
  return XGetSelectionOwner(display, XInternAtom(display, name.c_str(), False)) != None;
}

// A colour channel of 8 bits placed in the bits of mask, as a TrueColor pixel holds it.
unsigned long channelBits(unsigned long mask, std::uint32_t value) {
  if (mask == 0) return 0;
  int shift = __builtin_ctzl(mask);
  int width = __builtin_popcountl(mask);
  unsigned long scaled = width >= 8 ? value << (width - 8) : value >> (8 - width);
  return (scaled << shift) & mask;
}

// The splash window on its own connection to the X server, drawn with Cairo into memory
// and sent with XPutImage. Cairo's Xlib surface is not used: it installs Xlib error
// handlers, which are shared by the whole process, from this thread while GDK pushes its
// error traps on the window thread. Without
// a compositing manager the window is an opaque one cut to the circle with the SHAPE
// extension; with one it is an ARGB window whose corners are transparent.
class splashView {
 public:
  splashView(Display* display, splashPicture picture, bool moving)
      : display_(display), picture_(std::move(picture)), moving_(moving), ticking_(moving) {}
  ~splashView() {
    if (surface_ != nullptr) cairo_surface_destroy(surface_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    if (window_ != None) XDestroyWindow(display_, window_);
    if (colormap_ != None) XFreeColormap(display_, colormap_);
    XSync(display_, False);
  }
  splashView(const splashView&) = delete;
  splashView& operator=(const splashView&) = delete;

  bool open(const frameRect& rect) {
    int screen = DefaultScreen(display_);
    Window root = RootWindow(display_, screen);
    XVisualInfo argb{};
    translucent_ =
        compositing(display_, screen) && XMatchVisualInfo(display_, screen, 32, TrueColor, &argb);
    visual_ = translucent_ ? argb.visual : DefaultVisual(display_, screen);
    depth_ = translucent_ ? 32 : DefaultDepth(display_, screen);
    if (visual_->c_class != TrueColor) return false;

    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;  // never managed, so never given the focus
    attributes.background_pixmap = None;
    attributes.border_pixel = 0;
    attributes.event_mask = ExposureMask | StructureNotifyMask | VisibilityChangeMask;
    unsigned long mask = CWOverrideRedirect | CWBackPixmap | CWBorderPixel | CWEventMask;
    if (translucent_) {
      colormap_ = XCreateColormap(display_, root, visual_, AllocNone);
      attributes.colormap = colormap_;
      mask |= CWColormap;
    }
    window_ = XCreateWindow(display_, root, rect.Left, rect.Top, rect.width(), rect.height(), 0,
                            depth_, InputOutput, visual_, mask, &attributes);
    if (window_ == None) return false;
    describe();
    if (!translucent_) cutToCircle();
    gc_ = XCreateGC(display_, window_, 0, nullptr);
    surface_ = cairo_image_surface_create(translucent_ ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24,
                                          rect.width(), rect.height());
    return gc_ != nullptr && cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS;
  }

  // Maps the window and paints it. The server maps a window it does not let a window
  // manager handle at once: once it has answered, the window is on screen.
  void show() {
    started_ = steadyClock::now();
    nextTick_ = started_ + tick;
    XMapRaised(display_, window_);
    XSync(display_, False);
    paint({0, 0, picture_.size, picture_.size});
    XSync(display_, False);
  }

  // Runs until a byte arrives on wake.
  void run(int wake) {
    int connection = ConnectionNumber(display_);
    while (true) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        handle(event);
      }
      XFlush(display_);
      int timeout = -1;
      if (ticking_) {
        auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick_ - steadyClock::now());
        timeout = static_cast<int>(std::max<std::int64_t>(0, wait.count()));
      }
      pollfd watched[2] = {{connection, POLLIN, 0}, {wake, POLLIN, 0}};
      int ready = poll(watched, 2, timeout);
      if (ready < 0 && errno != EINTR) return;
      if (watched[1].revents != 0) return;
      if (watched[0].revents & (POLLERR | POLLHUP)) return;
      if (ticking_ && steadyClock::now() >= nextTick_) onTick();
    }
  }

 private:
  void describe() {
    std::string title(splashTitle);
    XClassHint classHint{const_cast<char*>("TALVEKStartupSplash"),
                         const_cast<char*>("TALVEKStartupSplash")};
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = False;
    Xutf8SetWMProperties(display_, window_, title.c_str(), title.c_str(), nullptr, 0, nullptr,
                         &hints, &classHint);
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_NAME", False),
                    XInternAtom(display_, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    setAtomProperty(display_, window_, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_SPLASH");
    long pid = getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&pid), 1);
  }

  // The window's shape becomes the circle that holds the whole rim: X fills an arc's
  // pixels whose centres lie inside it, which would leave out the rim's outer edge.
  void cutToCircle() {
    int event = 0;
    int error = 0;
    if (!XShapeQueryExtension(display_, &event, &error)) return;
    std::int32_t size = picture_.size;
    Pixmap mask = XCreatePixmap(display_, window_, size, size, 1);
    GC gc = XCreateGC(display_, mask, 0, nullptr);
    XSetForeground(display_, gc, 0);
    XFillRectangle(display_, mask, gc, 0, 0, size, size);
    XSetForeground(display_, gc, 1);
    XFillArc(display_, mask, gc, -1, -1, size + 2, size + 2, 0, 360 * 64);
    XShapeCombineMask(display_, window_, ShapeBounding, 0, 0, mask, ShapeSet);
    XFreeGC(display_, gc);
    XFreePixmap(display_, mask);
  }

  void handle(const XEvent& event) {
    if (event.type == Expose) {
      const XExposeEvent& e = event.xexpose;
      paint({e.x, e.y, e.x + e.width, e.y + e.height});
    } else if (event.type == VisibilityNotify && event.xvisibility.state != VisibilityUnobscured) {
      // Stays above the windows that open after it, as a topmost window does.
      XRaiseWindow(display_, window_);
    }
  }

  void onTick() {
    // The orb comes to rest with the tick after 4.8 seconds.
    if (steadyClock::now() - started_ > std::chrono::milliseconds(4800)) ticking_ = false;
    nextTick_ += tick;
    if (nextTick_ < steadyClock::now()) nextTick_ = steadyClock::now() + tick;
    paint(splashOrbArea(picture_.scale));
  }

  void paint(const frameRect& dirty) {
    cairo_t* cr = cairo_create(surface_);
    cairo_rectangle(cr, dirty.Left, dirty.Top, dirty.width(), dirty.height());
    cairo_clip(cr);
    cairo_push_group(cr);
    cairoCanvas canvas(cr);
    paintStartupSplash(canvas, picture_, loadingTime(started_, moving_));
    cairo_pop_group_to_source(cr);
    if (translucent_) {
      cairo_save(cr);
      cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
      cairo_paint(cr);
      cairo_restore(cr);
      double radius = picture_.size / 2.0;
      cairo_arc(cr, radius, radius, radius, 0, 2 * M_PI);
      cairo_fill(cr);
    } else {
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface_);
    send(dirty);
  }

  // Copies the dirty part of the drawing to the window, pixel by pixel into the
  // visual's own layout (premultiplied alpha in the bits no colour uses, for an ARGB
  // visual).
  void send(const frameRect& dirty) {
    int width = cairo_image_surface_get_width(surface_);
    int height = cairo_image_surface_get_height(surface_);
    int left = std::max(dirty.Left, 0);
    int top = std::max(dirty.Top, 0);
    int right = std::min(dirty.Right, width);
    int bottom = std::min(dirty.Bottom, height);
    if (right <= left || bottom <= top) return;
    XImage* image = XCreateImage(display_, visual_, depth_, ZPixmap, 0, nullptr, right - left,
                                 bottom - top, 32, 0);
    if (image == nullptr) return;
    image->data = static_cast<char*>(std::malloc(image->bytes_per_line * (bottom - top)));
    if (image->data == nullptr) {
      XDestroyImage(image);
      return;
    }
    unsigned long colours = visual_->red_mask | visual_->green_mask | visual_->blue_mask;
    unsigned long alphaMask =
        translucent_ ? ~colours & (depth_ >= 32 ? 0xffffffffUL : (1UL << depth_) - 1) : 0;
    const unsigned char* pixels = cairo_image_surface_get_data(surface_);
    int stride = cairo_image_surface_get_stride(surface_);
    for (int y = top; y < bottom; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(pixels + y * stride);
      for (int x = left; x < right; ++x) {
        std::uint32_t argb = row[x];
        unsigned long pixel = channelBits(visual_->red_mask, (argb >> 16) & 0xff) |
                              channelBits(visual_->green_mask, (argb >> 8) & 0xff) |
                              channelBits(visual_->blue_mask, argb & 0xff) |
                              channelBits(alphaMask, argb >> 24);
        XPutPixel(image, x - left, y - top, pixel);
      }
    }
    XPutImage(display_, window_, gc_, image, 0, 0, left, top, right - left, bottom - top);
    XDestroyImage(image);
  }

  Display* display_;
  splashPicture picture_;
  bool moving_;   // the loading animation runs
  bool ticking_;  // its timer has not stopped yet
  bool translucent_ = false;
  Window window_ = None;
  Colormap colormap_ = None;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  GC gc_ = nullptr;
  cairo_surface_t* surface_ = nullptr;  // the drawing, in memory
  steadyClock::time_point started_;
  steadyClock::time_point nextTick_;
};

void runSplash(const std::shared_ptr<startupSplash>& splash, bool dark, bool moving,
               std::promise<bool>& shown) {
  auto wake = std::make_shared<wakePipe>();
  if (wake->read < 0) return shown.set_value(false);
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return shown.set_value(false);
  fcntl(ConnectionNumber(display), F_SETFD, FD_CLOEXEC);
  {
    auto placed = placeStartupSplash(xPrimaryWorkArea(display), xScreenDpi(display));
    std::optional<result<splashPicture>> picture;
    if (placed) picture = makeSplashPicture(dark, placed->scale);
    if (!picture || !*picture) {
      XCloseDisplay(display);
      return shown.set_value(false);
    }
    splashView view(display, std::move(**picture), moving);
    if (!view.open(placed->window)) {
      shown.set_value(false);
    } else {
      splash->postClose = [wake] { wake->wake(); };
      makeCurrentSplash(splash);
      view.show();
      shown.set_value(true);
      view.run(wake->read);
    }
  }
  forgetCurrentSplash(splash.get());
  XCloseDisplay(display);
}

}  // namespace

void startSplashThread(std::shared_ptr<startupSplash> splash, bool dark, std::promise<bool> shown) {
  // The splash thread keeps a connection of its own while GTK opens the window
  // thread's; Xlib must know from the start that it is used from several threads.
  XInitThreads();
  // The animation setting is GTK's, read here on the window thread.
  bool moving = platform::gtkDisplayReady() && nativeLoadingMotion();
  std::thread([splash = std::move(splash), dark, moving, shown = std::move(shown)]() mutable {
    runSplash(splash, dark, moving, shown);
    splash->ended.set_value();
  }).detach();
}

}  // namespace talvek
