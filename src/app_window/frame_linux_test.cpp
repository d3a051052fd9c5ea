/*
 * Runs the frame against a real GTK display and checks the window geometry and state that follow
 * from actions, gestures and close requests. The fixture opens a window for each test; requests go
 * in through appWindowAction or appWindowRequest, and positions are read back by polling, because
 * a window manager applies moves and state changes some time after they are asked for. Close and
 * queue state is shared by the whole process, so it has to be reset before the next test, by
 * TearDown or by the test itself.
 */
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "app_window/frame_window.h"
#include "app_window/gui_linux_fixture.h"

namespace talvek {
namespace {

using nlohmann::json;

// A plain GTK window with the frame installed, opened the way the application opens.
class FrameLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP leaves SetUp, but TearDown still runs, which is why window starts as null and is
    // tested there.
    if (!openDisplay()) GTEST_SKIP() << "no display (DISPLAY is not set or cannot be opened)";
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // The unary plus turns the captureless lambda into the plain function pointer that G_CALLBACK
    // can cast, and the flag's address travels as user data. Without the flag, TearDown would
    // destroy a widget that a close test has already destroyed.
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer gone) {
                       *static_cast<bool*>(gone) = true;
                     }),
                     &destroyed);
    installAppFrame(window);
    startAppWindow(window, 500, 400);
    gtk_widget_show_all(window);
    ASSERT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }));
  }
  void TearDown() override {
    // Close handlers capture locals of the test body, which are gone by now, so they are dropped
    // before the window is destroyed and the remaining events run.
    appClose() = {};
    if (window != nullptr && !destroyed) gtk_widget_destroy(window);
    runUntil([] { return !gtk_events_pending(); });
  }

  frameRect rect() const { return frameWindow::windowRect(window); }
  // Waits for the exact rectangle instead of comparing once, since the window may still be on its
  // way there.
  bool settlesAt(const frameRect& expected) {
    return runUntil([&] { return rect() == expected; });
  }
  frameRect restoredRect() const { return centeredAppRect(appMonitorWorkArea(window), 500, 400); }

  GtkWidget* window = nullptr;
  bool destroyed = false;
};

TEST_F(FrameLinux, OpensMaximisedUndecoratedAndRestoresCentred) {
  EXPECT_FALSE(gtk_window_get_decorated(GTK_WINDOW(window)));
  EXPECT_TRUE(appWindowMaximized(window));
  EXPECT_TRUE(settlesAt(appMonitorWorkArea(window))) << rect().Left << "," << rect().Top;
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)), 0u);

  // "maximize" is a toggle: this first call restores the window, and the same action below
  // maximises it again. The border follows the state, 0 when maximised and resizeBand when
  // restored.
  ASSERT_TRUE(appWindowAction(window, "maximize"));
  EXPECT_FALSE(appWindowMaximized(window));
  EXPECT_TRUE(settlesAt(restoredRect()));
  EXPECT_EQ(gtk_container_get_border_width(GTK_CONTAINER(window)),
            static_cast<unsigned>(resizeBand));

  ASSERT_TRUE(appWindowAction(window, "maximize"));
  EXPECT_TRUE(appWindowMaximized(window));
  EXPECT_TRUE(settlesAt(appMonitorWorkArea(window)));

  ASSERT_TRUE(appWindowAction(window, "minimize"));
  // Either sign of minimising is accepted, a hidden widget or the iconified state.
  EXPECT_TRUE(runUntil([&] {
    GdkWindow* surface = gtk_widget_get_window(window);
    return !gtk_widget_get_visible(window) ||
           (gdk_window_get_state(surface) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  }));
  bringAppWindowToFront(window);
  EXPECT_TRUE(runUntil([&] { return gtk_widget_get_mapped(window); }));

  EXPECT_TRUE(appWindowAction(window, "state"));
  EXPECT_FALSE(appWindowAction(window, "spin"));
  EXPECT_FALSE(appWindowRequest(window, json{{"action", 7}}));
}

TEST_F(FrameLinux, GesturesMeasureFromWhereTheyBegan) {
  // Beginning on a maximised window restores it and measures from the restored place.
  ASSERT_TRUE(
      appWindowRequest(window, {{"action", "begin-gesture"}, {"id", "g1"}, {"mode", "left"}}));
  EXPECT_FALSE(appWindowMaximized(window));
  frameRect start = restoredRect();
  ASSERT_TRUE(settlesAt(start));

  ASSERT_TRUE(appWindowRequest(
      window, {{"action", "update-gesture"}, {"id", "g1"}, {"dx", 700}, {"dy", 0}}));
  // The window is 500 wide, so moving its left edge by 700 would carry it past the right one. The
  // edge stops at the minimum width and the right edge stays put.
  EXPECT_TRUE(settlesAt({start.Right - minimumWindowWidth, start.Top, start.Right, start.Bottom}));

  ASSERT_TRUE(
      appWindowRequest(window, {{"action", "begin-gesture"}, {"id", "g2"}, {"mode", "drag"}}));
  start = rect();
  ASSERT_TRUE(appWindowRequest(
      window, {{"action", "update-gesture"}, {"id", "g2"}, {"dx", -50}, {"dy", 30}}));
  ASSERT_TRUE(settlesAt(movedFrame(start, "drag", -50, 30)));
  ASSERT_TRUE(appWindowRequest(
      window, {{"action", "update-gesture"}, {"id", "g2"}, {"dx", -80}, {"dy", 10}}));
  // Offsets count from the start of the gesture, not from the previous update: after -50 and then
  // -80 the window is 80 left of start, not 130.
  frameRect moved = movedFrame(start, "drag", -80, 10);
  ASSERT_TRUE(settlesAt(moved));

  // In order: an id that g2 has replaced, a missing dx, an offset above 10000, an offset given as
  // text, an unknown mode, an empty id and an id of 101 characters. None of them may move the
  // window, which the last comparison checks.
  const json refused[] = {
      {{"action", "update-gesture"}, {"id", "g1"}, {"dx", 5}, {"dy", 5}},
      {{"action", "update-gesture"}, {"id", "g2"}, {"dy", 5}},
      {{"action", "update-gesture"}, {"id", "g2"}, {"dx", 10000.5}, {"dy", 0}},
      {{"action", "update-gesture"}, {"id", "g2"}, {"dx", "5"}, {"dy", 0}},
      {{"action", "begin-gesture"}, {"id", "g3"}, {"mode", "middle"}},
      {{"action", "begin-gesture"}, {"id", ""}, {"mode", "drag"}},
      {{"action", "begin-gesture"}, {"id", std::string(101, 'x')}, {"mode", "drag"}},
  };
  for (const json& body : refused) EXPECT_FALSE(appWindowRequest(window, body)) << body.dump();
  runUntil([] { return !gtk_events_pending(); });
  EXPECT_EQ(rect(), moved);
}

TEST_F(FrameLinux, CloseGoesThroughTheCloseFlow) {
  std::vector<std::string> choices;
  appClose().appCloseHandler = [&](windowHandle, const std::string& choice) {
    choices.push_back(choice);
  };
  ASSERT_TRUE(appWindowAction(window, "close"));
  ASSERT_TRUE(runUntil([&] { return !choices.empty(); }));
  // The handler has been told, yet the window must survive until the close is approved.
  EXPECT_FALSE(destroyed);
  EXPECT_TRUE(appClose().closeActive);

  // The close flow lets the next request through.
  appClose().closeActive = false;
  appClose().closeApproved = true;
  // With approval set, this request destroys the window without asking the handler again, so
  // choices keeps its single entry.
  postAppWindowClose(window);
  EXPECT_TRUE(runUntil([&] { return destroyed; }));
  EXPECT_EQ(choices.size(), 1u);
}

// A page animation on a large window can keep GTK painting without pause; work posted to
// the window thread must still run, as posted messages do on Windows.
TEST_F(FrameLinux, PostedWorkRunsWhileTheWindowRepaintsWithoutPause) {
  // This source is ready on every turn and outranks GTK's default idle priority, so work posted as
  // an ordinary idle callback would never get its turn.
  guint painting = g_idle_add_full(
      GDK_PRIORITY_REDRAW, [](gpointer) { return gboolean(G_SOURCE_CONTINUE); }, nullptr, nullptr);
  auto queue = std::make_shared<appUIQueue>(window);
  publishAppUIQueue(queue);
  bool answered = false;
  queue->dispatch([&] { answered = true; });
  appClose().closeApproved = true;
  postAppWindowClose(window);
  // Turns do not block, and their number is bounded, so starved work shows up as a failed
  // expectation rather than a hang.
  for (int turn = 0; turn < 1000 && !(answered && destroyed); ++turn) {
    g_main_context_iteration(nullptr, FALSE);
  }
  // The source must go before TearDown, which waits until no events are pending; a source that is
  // always ready would keep that from becoming true.
  g_source_remove(painting);
  publishAppUIQueue(nullptr);
  EXPECT_TRUE(answered);
  EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace talvek
