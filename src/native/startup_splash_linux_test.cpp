// GoogleTest before Xlib, whose None macro would rename a GoogleTest type.
#include <gtest/gtest.h>
// clang-format off
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>
#include <cairo-xlib.h>
// clang-format on

#include <cstring>
#include <filesystem>
#include <string>

#include "native/splash_picture.h"
#include "native/startup_splash.h"
#include "native/x_screen_linux.h"
#include "platform/environment.h"

namespace talvek {
namespace {

// The test's own connection to the display the splash opens on.
class splashProbe : public testing::Test {
 protected:
  void SetUp() override {
    display_ = XOpenDisplay(nullptr);
    // A skip here leaves out the test body but TearDown still runs, which is why it checks
    // display_ for null.
    if (display_ == nullptr) GTEST_SKIP() << "no X display";
  }
  void TearDown() override {
    if (display_ != nullptr) XCloseDisplay(display_);
  }

  // The top-level window of the class TALVEKStartupSplash, or None.
  Window splashWindow() {
    // XQueryTree lists direct children only. That is enough here, because an override-redirect
    // window is not put inside a window manager's frame and stays a child of the root.
    Window root = DefaultRootWindow(display_);
    Window parent = None;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = None;
    XSync(display_, False);
    if (!XQueryTree(display_, root, &root, &parent, &children, &count)) return None;
    for (unsigned i = 0; i < count && found == None; ++i) {
      XClassHint hint{};
      // A window without a class has no strings to free, so it is passed over before the XFree
      // calls.
      if (!XGetClassHint(display_, children[i], &hint)) continue;
      if (hint.res_class != nullptr && std::strcmp(hint.res_class, "TALVEKStartupSplash") == 0)
        found = children[i];
      XFree(hint.res_name);
      XFree(hint.res_class);
    }
    if (children != nullptr) XFree(children);
    return found;
  }

  std::string utf8Property(Window window, const char* name) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // The length 256 counts 32-bit units, so up to 1024 bytes are read. A missing property
    // succeeds with no data and gives an empty string.
    if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 256, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data != nullptr)
      text.assign(reinterpret_cast<char*>(data), count);
    if (data != nullptr) XFree(data);
    return text;
  }

  // What the screen shows in rect, as an image surface the caller destroys.
  cairo_surface_t* capture(const frameRect& rect) {
    int screen = DefaultScreen(display_);
    cairo_surface_t* root = cairo_xlib_surface_create(
        display_, RootWindow(display_, screen), DefaultVisual(display_, screen),
        DisplayWidth(display_, screen), DisplayHeight(display_, screen));
    cairo_surface_t* image =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, rect.width(), rect.height());
    cairo_t* cr = cairo_create(image);
    // The negative offsets move the corner of rect to (0, 0) of the image.
    cairo_set_source_surface(cr, root, -rect.Left, -rect.Top);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(root);
    // Cairo must finish its drawing before pixel() reads the image memory directly.
    cairo_surface_flush(image);
    return image;
  }

  static nativeColor pixel(cairo_surface_t* image, int x, int y) {
    std::uint32_t word;
    // An RGB24 pixel is a 32-bit word in the machine's byte order with the top 8 bits unused. Rows
    // are a stride apart, which may be more than 4 × width.
    std::memcpy(
        &word,
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image) + 4 * x, 4);
    return rgbColor((word >> 16) & 0xFF, (word >> 8) & 0xFF, word & 0xFF);
  }

  Display* display_ = nullptr;
};

using StartupSplashLinux = splashProbe;

TEST_F(StartupSplashLinux, ShowsARoundUnfocusedSplashInTheMiddleUntilClosedOnce) {
  // Computed from the same work area and DPI functions as the splash thread uses, so the expected
  // rectangle holds for whatever screen the test runs on.
  auto placed = placeStartupSplash(xPrimaryWorkArea(display_), xScreenDpi(display_));
  ASSERT_TRUE(placed);
  // Returns once the splash thread has mapped, painted and synced its window, so this connection
  // can look for it at once without polling.
  auto splash = startStartupSplash(false);
  ASSERT_TRUE(splash);

  Window window = splashWindow();
  ASSERT_NE(window, None);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_TRUE(attributes.override_redirect);
  const frameRect& rect = placed->window;
  EXPECT_EQ((frameRect{attributes.x, attributes.y, attributes.x + attributes.width,
                       attributes.y + attributes.height}),
            rect);
  EXPECT_EQ(utf8Property(window, "_NET_WM_NAME"), "TALVEK POS · Opening");
  Window focus = None;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  EXPECT_NE(focus, window);
  // Without a compositing manager the window is cut to the circle.
  int boundingShaped = 0;
  int clipShaped = 0;
  int x = 0, y = 0, xb = 0, yb = 0;
  unsigned w = 0, h = 0, wb = 0, hb = 0;
  XShapeQueryExtents(display_, window, &boundingShaped, &x, &y, &w, &h, &clipShaped, &xb, &yb, &wb,
                     &hb);
  // Holds only while no compositing manager owns the screen's selection; with one, and a 32-bit
  // visual, the splash is not shaped.
  EXPECT_TRUE(boundingShaped);

  cairo_surface_t* shot = capture(rect);
  splashColors colors = startupSplashColors(false);
  // The middle of the top row is where the circle touches the window's edge, so the rim shows
  // there; two pixels further down the rim has ended and the background begins.
  EXPECT_EQ(pixel(shot, rect.width() / 2, 0), colors.line);
  EXPECT_EQ(pixel(shot, rect.width() / 2, 2), colors.background);
  auto build = platform::environmentVariable("TALVEK_BINARY_DIR");
  if (build) {
    auto folder = std::filesystem::path(*build).parent_path() / "screenshots" / "linux";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(cairo_surface_write_to_png(shot, (folder / "splash.png").c_str()),
              CAIRO_STATUS_SUCCESS);
  }
  cairo_surface_destroy(shot);

  // The first call takes the splash out of the slot and closes it, and the second finds the slot
  // empty.
  closeStartupSplash();
  closeStartupSplash();
  // Closing just wakes the splash thread. The window is gone for certain once that thread has
  // destroyed it, closed its connection and signalled its end.
  waitStartupSplashEnded(splash);
  EXPECT_EQ(splashWindow(), None);
  closeStartupSplash();
}

// With a compositing manager running (the test takes its selection) the window has an
// ARGB visual and transparent corners instead of a shape.
TEST_F(StartupSplashLinux, UsesTransparentCornersUnderACompositingManager) {
  int screen = DefaultScreen(display_);
  XVisualInfo argb{};
  if (!XMatchVisualInfo(display_, screen, 32, TrueColor, &argb))
    GTEST_SKIP() << "the server has no ARGB visual";
  // A selection needs a window as its owner; this one is never mapped.
  Window owner = XCreateSimpleWindow(display_, RootWindow(display_, screen), 0, 0, 1, 1, 0, 0, 0);
  std::string selection = "_NET_WM_CM_S" + std::to_string(screen);
  XSetSelectionOwner(display_, XInternAtom(display_, selection.c_str(), False), owner, CurrentTime);
  // The splash asks for the selection's owner over another connection, and the server keeps no
  // order between connections. Without this round trip the splash could ask first and open as a
  // shaped window.
  XSync(display_, False);

  auto splash = startStartupSplash(true);
  // The splash looks for a compositing manager once, while opening, so the selection can go as
  // soon as the start has returned. Destroying the owner gives it up.
  XDestroyWindow(display_, owner);
  XSync(display_, False);
  ASSERT_TRUE(splash);
  Window window = splashWindow();
  ASSERT_NE(window, None);
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(display_, window, &attributes));
  EXPECT_EQ(attributes.depth, 32);

  // Reads the window itself and not the screen, since the alpha bits are in the window's own
  // 32-bit pixels.
  XImage* image =
      XGetImage(display_, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
  ASSERT_NE(image, nullptr);
  std::int32_t size = attributes.width;
  // The corner lies outside the circle and was cleared to alpha 0, while the centre is fully
  // opaque.
  EXPECT_EQ(XGetPixel(image, 0, 0) >> 24, 0u);
  EXPECT_EQ(XGetPixel(image, size / 2, size / 2) >> 24, 0xFFu);
  // The dark background 0x0E0C0C has blue in its high byte, whereas this pixel has red there, so
  // the same colour reads 0x0C0C0E. The mask drops the alpha.
  EXPECT_EQ(XGetPixel(image, size / 2, 2) & 0xFFFFFF, 0x0C0C0Eu);
  XDestroyImage(image);

  closeStartupSplash();
  waitStartupSplashEnded(splash);
  EXPECT_EQ(splashWindow(), None);
}

}  // namespace
}  // namespace talvek
