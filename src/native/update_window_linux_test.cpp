// GoogleTest comes first through the GUI test helpers, before Xlib's None macro.
#include "native/native_gui_linux_fixture.h"
// After them:
#include <gdk/gdkx.h>

#include <string>
#include <vector>

#include "native/native_appearance.h"
#include "native/update_window.h"
#include "native/update_window_fixture.h"
#include "native/update_window_model.h"

namespace talvek {
namespace {

// The update window once it is on the screen, else null.
GtkWidget* updateWindow() {
  // The caller frees this list but not the windows in it, which GTK still owns.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    const char* title = gtk_window_get_title(GTK_WINDOW(window));
    if (title != nullptr && title == updateWindowTitle && gtk_widget_get_mapped(window))
      found = window;
  }
  g_list_free(windows);
  return found;
}

// Key presses go to the active window, so the steps wait for this and not just for the window to
// be mapped.
bool updateWindowActive() {
  GtkWidget* window = updateWindow();
  return window != nullptr && gtk_window_is_active(GTK_WINDOW(window));
}

frameRect screenRect(GtkWidget* window) {
  gint x = 0, y = 0;
  // The origin is in screen coordinates while the allocation gives only a size, so the two are
  // added to form the rectangle.
  gdk_window_get_origin(gtk_widget_get_window(window), &x, &y);
  return {x, y, x + gtk_widget_get_allocated_width(window),
          y + gtk_widget_get_allocated_height(window)};
}

// A left click inside the window, away from its texts.
void clickUpdateWindow() {
  frameRect rect = screenRect(updateWindow());
  // At scale 1 the texts start 28 pixels from the left and end at 213 of 270, so this point is
  // clear of them.
  clickAt(rect.Left + 10, rect.Bottom - 10);
}

// The window's pixels as the screen shows them.
struct windowShot {
  // Owned by the shot and released in the destructor; copying is deleted because a second owner
  // would release it twice.
  GdkPixbuf* pixbuf = nullptr;

  explicit windowShot(GtkWidget* window) {
    GdkWindow* surface = gtk_widget_get_window(window);
    pixbuf = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                        gdk_window_get_height(surface));
  }
  ~windowShot() {
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
  windowShot(const windowShot&) = delete;
  windowShot& operator=(const windowShot&) = delete;

  nativeColor pixel(int x, int y) const {
    // Rows may be padded, so the row offset uses the rowstride and not the width times the
    // channels.
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf) + y * gdk_pixbuf_get_rowstride(pixbuf) +
                      x * gdk_pixbuf_get_n_channels(pixbuf);
    return rgbColor(p[0], p[1], p[2]);
  }
  // Taken row by row, so two shots of the same area can be compared element by element.
  std::vector<nativeColor> pixels(const frameRect& area) const {
    std::vector<nativeColor> taken;
    for (int y = area.Top; y < area.Bottom; ++y)
      for (int x = area.Left; x < area.Right; ++x) taken.push_back(pixel(x, y));
    return taken;
  }
};

class UpdateWindowLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running.
    if (!openDisplay()) GTEST_SKIP() << "no display";
  }

  // Runs the window with the steps; if they get stuck, the work is let go and the window
  // taken down so that the test ends.
  static status show(heldUpdateWork& work, std::vector<std::function<bool()>> steps,
                     bool dark = false) {
    // The appearance is shared state that the window reads on every paint: it is set before the
    // window opens and reset after it ends, so the next test starts from the default.
    nativeAppearance() = {.darkAppearance = dark};
    formScript script(std::move(steps));
    struct rescue {
      heldUpdateWork* work;
      bool fired = false;
    } stuck{&work};
    // Runs inside the window's own main loop, as nativeUpdateWindow blocks this thread. The work
    // is released before the window is destroyed, because nativeUpdateWindow joins the worker and
    // would otherwise go on waiting for it.
    guint rescuer = g_timeout_add_seconds(
        30,
        [](gpointer data) {
          auto* r = static_cast<rescue*>(data);
          r->fired = true;
          r->work->release();
          if (GtkWidget* window = updateWindow()) gtk_widget_destroy(window);
          return gboolean(G_SOURCE_REMOVE);
        },
        &stuck);
    status shown = nativeUpdateWindow("6.7.0", work.work());
    // A rescuer that fired has already removed itself by returning G_SOURCE_REMOVE, so its id is
    // no longer valid.
    if (!stuck.fired) g_source_remove(rescuer);
    EXPECT_FALSE(stuck.fired) << "the window had to be taken down at step " << script.reached();
    nativeAppearance() = {};
    return shown;
  }

  // Not the model of the window shown: it supplies the layout at scale 1, from which the tests
  // pick pixels and areas.
  updateWindowModel model{"6.7.0", 1, false};
};

class UpdateWindowLook : public UpdateWindowLinux, public ::testing::WithParamInterface<bool> {};

// While the work is held, a close request, Return, Escape and a click are tried in turn and the
// window must stay. Once the work has failed, a single click must end it. The pixels are collected
// in the steps and compared after the window has gone.
TEST_P(UpdateWindowLook, ClosingIsIgnoredWhileWorkingAndAClickEndsAFailure) {
  bool dark = GetParam();
  const nativePalette& p = dark ? darkNativePalette : lightNativePalette;
  const updateWindowLayout& l = model.layout();
  std::string look = dark ? "dark" : "light";
  heldUpdateWork work(fail(updateFailure, 5));
  std::string role;
  frameRect rect;
  std::vector<nativeColor> working, failed;
  bool stayed = false;
  status result =
      show(work,
           {
               waitFor([&] { return updateWindowActive() && work.reported(); }),
               settle(),
               act([&] {
                 GtkWidget* window = updateWindow();
                 role = gtk_window_get_role(GTK_WINDOW(window));
                 rect = screenRect(window);
                 EXPECT_TRUE(saveWindowScreenshot(window, "update-window-working-" + look));
                 windowShot shot(window);
                 // With 42 % reported, the bar's left end is filled and its right end is not, so
                 // the three samples are background, accent and line.
                 working = {shot.pixel(2, 2), shot.pixel(l.bar.Left + 1, l.bar.Top),
                            shot.pixel(l.bar.Right - 1, l.bar.Top)};
                 sendWindowManagerClose(window);
               }),
               act([] { pressKey("Return"); }),
               act([] { pressKey("Escape"); }),
               act(clickUpdateWindow),
               settle(10),
               act([&] {
                 // Read after the ten-tick settle, so that a wrongly accepted close would have
                 // shown by now.
                 stayed = updateWindow() != nullptr;
                 work.release();
               }),
               waitFor([&] { return work.ended(); }),
               settle(),
               act([&] {
                 GtkWidget* window = updateWindow();
                 EXPECT_TRUE(saveWindowScreenshot(window, "update-window-failed-" + look));
                 windowShot shot(window);
                 // At scale 1 the bar runs from 28 to 410, so 382 * 42 / 100 gives 160 and the
                 // fill ends at 188. The samples at 186 and 190 fall on either side of that edge,
                 // and the third lies 3 pixels above the bar, where the orb would show.
                 std::int32_t fillRight = l.bar.Left + l.bar.width() * 42 / 100;
                 std::int32_t middle = (l.bar.Top + l.bar.Bottom) / 2;
                 failed = {shot.pixel(fillRight - 2, middle), shot.pixel(fillRight + 2, middle),
                           shot.pixel(fillRight, l.bar.Top - 3)};
               }),
               act(clickUpdateWindow),
           },
           dark);

  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), (error{updateFailure, 5}));
  // The attempts to close must not have started the work again.
  EXPECT_EQ(work.runs(), 1);
  EXPECT_TRUE(stayed);
  EXPECT_EQ(role, "TALVEK_POS_Update");
  EXPECT_EQ(rect, placeUpdateWindow(primaryWorkArea(), 490, 270));
  EXPECT_EQ(working, (std::vector<nativeColor>{p.background, p.accent, p.line}));
  // Stopped where the work failed, without the orb.
  EXPECT_EQ(failed, (std::vector<nativeColor>{p.accent, p.line, p.background}));
  EXPECT_EQ(updateWindow(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Looks, UpdateWindowLook, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Dark" : "Light"; });

TEST_F(UpdateWindowLinux, EnterEscapeOrACloseRequestEndAFailure) {
  for (std::string way : {"Return", "Escape", "close"}) {
    // Not held, so the work ends without waiting and the window soon shows the failure.
    heldUpdateWork work(fail("The update helper is still running."), false);
    status result = show(work, {
                                   waitFor([&] { return updateWindowActive() && work.ended(); }),
                                   settle(),
                                   act([&] {
                                     if (way == "close") {
                                       sendWindowManagerClose(updateWindow());
                                     } else {
                                       pressKey(way);
                                     }
                                   }),
                               });
    ASSERT_FALSE(result) << way;
    EXPECT_EQ(result.error().text, "The update helper is still running.") << way;
    EXPECT_EQ(updateWindow(), nullptr) << way;
  }
}

TEST_F(UpdateWindowLinux, SuccessClosesTheWindowOnItsOwnAfterFourHundredMilliseconds) {
  heldUpdateWork work({});
  bool clickIgnored = false;
  status result = show(work, {
                                 waitFor([&] { return updateWindowActive() && work.reported(); }),
                                 act(clickUpdateWindow),
                                 settle(),
                                 act([&] {
                                   // Checked before the release, so it proves the click was
                                   // ignored while the work still ran.
                                   clickIgnored = updateWindow() != nullptr;
                                   work.release();
                                 }),
                                 waitFor([&] { return work.ended(); }),
                                 act(clickUpdateWindow),
                             });
  // endedAt is stamped just before the work returns, and the 400 ms wait starts after that, so the
  // difference can't be shorter than the delay. The click made after success must not shorten it
  // either.
  auto returned = heldUpdateWork::clock::now();
  EXPECT_TRUE(result);
  EXPECT_TRUE(clickIgnored);
  EXPECT_GE(returned - work.endedAt(), updateSelfCloseDelay);
  EXPECT_EQ(updateWindow(), nullptr);
}

// The bar's band twice, some ticks apart: it moves only when GTK lets it animate.
TEST_F(UpdateWindowLinux, TheBarAnimatesOnlyWithAnimationsOn) {
  GtkSettings* settings = gtk_settings_get_default();
  gboolean saved = TRUE;
  g_object_get(settings, "gtk-enable-animations", &saved, nullptr);
  const frameRect& band = model.layout().animationBand;
  for (bool motion : {true, false}) {
    g_object_set(settings, "gtk-enable-animations", gboolean(motion), nullptr);
    heldUpdateWork work({});
    std::vector<std::vector<nativeColor>> bands;
    // The shot is a temporary; its pixels are copied out before it is released.
    auto takeBand = [&] { bands.push_back(windowShot(updateWindow()).pixels(band)); };
    status result = show(work, {
                                   waitFor([&] { return updateWindow() && work.reported(); }),
                                   settle(3),
                                   act(takeBand),
                                   settle(10),
                                   act(takeBand),
                                   act([&] { work.release(); }),
                               });
    EXPECT_TRUE(result);
    EXPECT_EQ(bands.size(), 2u);
    // EXPECT_EQ lets the test go on after a failure, so the indexing needs its own guard.
    if (bands.size() == 2) {
      EXPECT_EQ(bands[0] != bands[1], motion) << motion;
    }
  }
  // The setting applies to the whole process, so the saved value is put back for later tests.
  g_object_set(settings, "gtk-enable-animations", saved, nullptr);
}

}  // namespace
}  // namespace talvek
