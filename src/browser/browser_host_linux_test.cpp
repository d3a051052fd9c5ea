#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>

#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "app_window/gui_linux_fixture.h"
#include "bridge/bridge_scripts.h"
#include "browser/browser_binding.h"
#include "browser/browser_host.h"
#include "platform/environment.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using nlohmann::json;

// The page checks what the binding refuses, asks the launcher once, tries to show
// another document in a frame and in the window, and reports everything it saw through posSend.
const char* const testDocument = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Window test</title>
<style>body{font:24px sans-serif;background:#f4f6f8;color:#1d2733;margin:40px}</style></head>
<body><h1>TALVEK POS window test</h1><p id="state">running</p><script>
const results = {order: window.ORDER.slice(), bindingFirst: window.BINDING_AT_START};
const refusal = async (call) => { try { await call(); return 'fulfilled'; } catch (e) { return String(e && e.message || e); } };
window.__posFinish = (id, answer) => {
  results.finished = {id, answer};
  location.href = window.OTHER_DOCUMENT;
  setTimeout(() => {
    results.location = location.href;
    try {
      const inner = document.getElementById('frame').contentDocument;
      results.frame = inner ? inner.location.href : 'unreadable';
    } catch (e) { results.frame = 'unreadable'; }
    document.getElementById('state').textContent = 'answered: ' + JSON.stringify(answer);
    posSend('done', 'report', results);
  }, 300);
};
const frame = document.createElement('iframe');
frame.id = 'frame';
frame.src = 'data:text/html,<p>other</p>';
document.body.appendChild(frame);
(async () => {
  results.numberId = await refusal(() => posSend(1, 'echo', null));
  results.twoArguments = await refusal(() => posSend('a', 'echo'));
  results.forged = await refusal(() => window.webkit.messageHandlers.talvekBridge.postMessage(
      JSON.stringify({token: 'forged', name: 'posSend', call: 1, args: ['f', 'echo', null]})));
  // Only the document itself is served; the file beside it is not.
  const fetched = (name) => fetch(name).then(r => 'status ' + r.status, () => 'refused');
  results.self = await fetched('pos-app.html');
  results.beside = await fetched('other.html');
  results.taken = await posSend('r1', 'echo', {n: 41});
})();
</script></body></html>)";

class BrowserHostLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!openDisplay()) GTEST_SKIP() << "no display (DISPLAY is not set or cannot be opened)";
  }
  void TearDown() override { publishAppUIQueue(nullptr); }

  // A window with its profile in the test folder, showing nothing yet.
  result<std::unique_ptr<browserHost>> openWindow() {
    browserWindowOptions options;
    options.userDataFolder = folder / "window-profile";
    options.title = "TALVEK POS";
    return createBrowserHost(options);
  }

  platform::testFolder folder;
};

TEST_F(BrowserHostLinux, BridgeInitScriptsNavigationAndScreenshot) {
  std::filesystem::path document = folder / "pos-app.html";
  platform::writeBytes(document, testDocument);
  platform::writeBytes(folder / "other.html", "<p>other</p>");
  std::filesystem::path profile = folder / "window-profile";

  browserWindowOptions options;
  options.userDataFolder = profile;
  options.title = "TALVEK POS";
  options.width = 900;
  options.height = 640;
  options.creationHook = [](windowHandle window) {
    installAppFrame(window);
    startAppWindow(window, 900, 640);
  };
  auto host = createBrowserHost(options);
  ASSERT_TRUE(host) << host.error().text;
  browserHost& browser = **host;
  auto queue = std::make_shared<appUIQueue>(browser.window());
  publishAppUIQueue(queue);

  std::vector<std::string> paths;
  json report;
  bool reported = false;
  ASSERT_TRUE(bindPosSend(browser, [&](posSendCall call) {
    paths.push_back(call.path);
    if (call.path == "report") {
      report = call.body;
      reported = true;
      return;
    }
    // Answers travel back the way the bridge sends them: through the UI queue.
    json answer = {{"ok", true}, {"result", {{"n", call.body.value("n", 0) + 1}}}};
    std::string id = json(call.id).dump();
    queue->dispatch([&browser, id, answer] {
      browser.evaluate("window.__posFinish(" + id + "," + answer.dump() + ")");
    });
  }));
  ASSERT_TRUE(
      browser.addInitScript("window.ORDER=['first'];window.BINDING_AT_START=typeof "
                            "window.posSend;window.OTHER_DOCUMENT='https://example.com/';"));
  ASSERT_TRUE(browser.addInitScript("window.ORDER.push('second');"));
  ASSERT_TRUE(browser.navigate(fileURL(document.string())));

  ASSERT_TRUE(runUntil([&] { return reported; }, 60)) << "the page did not report";
  EXPECT_EQ(report["order"], json::array({"first", "second"}));
  EXPECT_EQ(report["bindingFirst"], "function");
  EXPECT_NE(report["numberId"], "fulfilled");
  EXPECT_NE(report["twoArguments"], "fulfilled");
  EXPECT_NE(report["forged"], "fulfilled");
  EXPECT_TRUE(report["taken"].is_null()) << report.dump();
  EXPECT_EQ(report["finished"],
            (json{{"id", "r1"}, {"answer", {{"ok", true}, {"result", {{"n", 42}}}}}}));
  EXPECT_EQ(report["location"], "talvek-app://app/pos-app.html");
  EXPECT_EQ(report["self"], "status 200");
  EXPECT_EQ(report["beside"], "refused");
  EXPECT_EQ(report["frame"], "about:blank");  // the frame's navigation was refused too
  // Refused calls never reached the router.
  EXPECT_EQ(paths, (std::vector<std::string>{"echo", "report"}));
  EXPECT_TRUE(appWindowMaximized(browser.window()));

  // Keep what the window showed as test output.
  auto* view = WEBKIT_WEB_VIEW(gtk_bin_get_child(GTK_BIN(browser.window())));
  auto output =
      std::filesystem::path(platform::environmentVariable("TALVEK_BINARY_DIR").value_or(".")) /
      "test-output";
  std::filesystem::create_directories(output);
  std::string png = (output / "browser-host-linux.png").string();
  struct shot {
    std::string path;
    bool done = false;
  } state{png};
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* s = static_cast<shot*>(data);
        cairo_surface_t* surface =
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        if (surface != nullptr) {
          cairo_surface_write_to_png(surface, s->path.c_str());
          cairo_surface_destroy(surface);
        }
        s->done = true;
      },
      &state);
  ASSERT_TRUE(runUntil([&] { return state.done; }));
  EXPECT_GT(std::filesystem::file_size(png), 1000u);

  browser.destroy();
  EXPECT_EQ(browser.window(), nullptr);
  EXPECT_TRUE(std::filesystem::exists(profile));
}

// A page without window.__posFinish: every delivery throws there. Those throws belong
// to the launcher's scripts, so the page's error listener must see only the page's own
// fault; otherwise each desktop-ui-error answer throws again and reports another error.
// The page cannot take the delivery function away, a failed answer does not keep the
// next from being delivered, and a script of evaluateEach that throws does not keep the
// ones after it from running.
TEST_F(BrowserHostLinux, FailedDeliveryIsNotAPageError) {
  std::filesystem::path document = folder / "bare.html";
  platform::writeBytes(document,
                       "<!doctype html><title>bare</title><p>no __posFinish</p><script>"
                       "try{window.__talvekFinish=null;delete window.__talvekFinish;"
                       "Object.defineProperty(window,'__talvekFinish',{value:null})}catch(e){}"
                       "window.fault=()=>setTimeout(()=>{throw new Error('page fault')})"
                       "</script>");
  auto host = openWindow();
  ASSERT_TRUE(host) << host.error().text;
  browserHost& browser = **host;

  std::vector<std::string> errors;
  bool marked = false;
  ASSERT_TRUE(bindPosSend(browser, [&](posSendCall call) {
    if (call.path == "mark") {
      marked = true;
      return;
    }
    if (call.path == "desktop-ui-error") errors.push_back(call.body.value("message", ""));
    std::string answer = finishEntry(call.id, jsonValue{{"ok", true}});
    browser.evaluateUnguarded(finishScript({answer, answer}));
    if (call.path == "desktop-ui-ready") {
      browser.evaluateEach({"window.__posFinish('x',{})", "window.fault()"});
    } else if (call.path == "desktop-ui-error") {
      // Evaluations run in order: anything the delivery above set off comes first.
      browser.evaluate("window.posSend('mark','mark',null)");
    }
  }));
  ASSERT_TRUE(browser.addInitScript(std::string(answerInitScript)));
  ASSERT_TRUE(browser.addInitScript(std::string(interfaceStatusInitScript)));
  ASSERT_TRUE(browser.navigate(fileURL(document.string())));

  ASSERT_TRUE(runUntil([&] { return marked || errors.size() > 20; }, 60));
  // Only the page's own fault, with its message.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("page fault"), std::string::npos) << errors[0];
  browser.destroy();
}

// The start-up starts the browser, waits for the engine meanwhile and only then adds the
// window: the page then opens in it as in a window made at once. A browser started and
// given up before its window goes without one.
TEST_F(BrowserHostLinux, StartedBrowserGetsItsWindowLater) {
  std::filesystem::path document = folder / "pos-app.html";
  platform::writeBytes(document, "<!doctype html><script>posSend('s','opened',{})</script>");
  browserWindowOptions options;
  options.userDataFolder = folder / "window-profile";
  options.title = "TALVEK POS";
  auto given = startBrowserHost(options);
  ASSERT_TRUE(given) << given.error().text;
  auto host = startBrowserHost(options);
  ASSERT_TRUE(host) << host.error().text;
  EXPECT_EQ((*host)->window(), nullptr);

  std::promise<void> answered;
  std::future<void> done = answered.get_future();
  std::thread engine([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    answered.set_value();
    wakeBrowserWork();
  });
  serveBrowserUntil(done);
  engine.join();
  (*given)->destroy();
  given->reset();

  browserHost& browser = **host;
  bool opened = false;
  ASSERT_TRUE(bindPosSend(browser, [&](posSendCall call) { opened = call.path == "opened"; }));
  ASSERT_TRUE(browser.openWindow(options));
  EXPECT_NE(browser.window(), nullptr);
  EXPECT_FALSE(browser.openWindow(options));
  ASSERT_TRUE(browser.navigate(fileURL(document.string())));
  EXPECT_TRUE(runUntil([&] { return opened; }, 60));
  browser.destroy();
  EXPECT_EQ(browser.window(), nullptr);
}

// The page's own storage (the till's preferences) lives in the profile and is there
// again the next time the window opens.
TEST_F(BrowserHostLinux, PageStorageLastsAcrossWindows) {
  std::filesystem::path document = folder / "pos-app.html";
  platform::writeBytes(document,
                       "<!doctype html><script>const before=localStorage.getItem('theme');"
                       "localStorage.setItem('theme','dark');"
                       "posSend('s','stored',{before})</script>");
  auto storedBefore = [&]() -> json {
    browserWindowOptions options;
    options.userDataFolder = folder / "window-profile";
    options.title = "TALVEK POS";
    auto host = createBrowserHost(options);
    if (!host) return host.error().text;
    json before = "no report";
    bool reported = false;
    if (!bindPosSend(**host,
                     [&](posSendCall call) {
                       before = call.body["before"];
                       reported = true;
                     }) ||
        !(*host)->navigate(fileURL(document.string()))) {
      return "not opened";
    }
    runUntil([&] { return reported; }, 60);
    (*host)->destroy();
    return before;
  };
  EXPECT_EQ(storedBefore(), nullptr);
  EXPECT_EQ(storedBefore(), "dark");
}

// Sends an input event to the web view as GDK delivers it from the X server.
void deliver(GtkWidget* view, GdkEvent* event) {
  GdkDevice* pointer =
      gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_display_get_default()));
  event->any.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(view)));
  gdk_event_set_device(event, pointer);
  gdk_event_set_source_device(event, pointer);
  gtk_main_do_event(event);
  gdk_event_free(event);
}

// A two-finger touchpad pinch: begin, spread to scale, end.
void touchpadPinch(GtkWidget* view, double scale) {
  for (auto [phase, step] : {std::pair{GDK_TOUCHPAD_GESTURE_PHASE_BEGIN, 1.0},
                             std::pair{GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, (1.0 + scale) / 2},
                             std::pair{GDK_TOUCHPAD_GESTURE_PHASE_UPDATE, scale},
                             std::pair{GDK_TOUCHPAD_GESTURE_PHASE_END, scale}}) {
    GdkEvent* event = gdk_event_new(GDK_TOUCHPAD_PINCH);
    event->touchpad_pinch.phase = phase;
    event->touchpad_pinch.n_fingers = 2;
    event->touchpad_pinch.scale = step;
    event->touchpad_pinch.x = 200;
    event->touchpad_pinch.y = 200;
    deliver(view, event);
  }
}

// Two fingers on a touch screen moving apart: finger 1 goes down first and up last.
void touchScreenPinch(GtkWidget* view) {
  struct step {
    GdkEventType type;
    int finger;
    double x;
  };
  for (step s : {step{GDK_TOUCH_BEGIN, 1, 300}, step{GDK_TOUCH_BEGIN, 2, 340},
                 step{GDK_TOUCH_UPDATE, 1, 250}, step{GDK_TOUCH_UPDATE, 2, 420},
                 step{GDK_TOUCH_END, 2, 420}, step{GDK_TOUCH_END, 1, 250}}) {
    GdkEvent* event = gdk_event_new(s.type);
    event->touch.sequence = reinterpret_cast<GdkEventSequence*>(GINT_TO_POINTER(s.finger));
    event->touch.emulating_pointer = s.finger == 1;
    event->touch.x = s.x;
    event->touch.y = 200;
    deliver(view, event);
  }
}

// A pinch on the touchpad or the touch screen must not magnify the till's page: it never
// reaches the web view's zoom gesture nor its own handlers (which run after every handler
// connected to it).
TEST_F(BrowserHostLinux, PinchNeverReachesTheWebView) {
  std::filesystem::path document = folder / "pos-app.html";
  platform::writeBytes(document,
                       "<!doctype html><title>pinch</title><p style='font-size:40px'>Till</p>"
                       "<script>posSend('l','loaded',null)</script>");
  auto host = openWindow();
  ASSERT_TRUE(host) << host.error().text;
  browserHost& browser = **host;
  bool loaded = false;
  std::optional<double> scale;
  ASSERT_TRUE(bindPosSend(browser, [&](posSendCall call) {
    if (call.path == "loaded") loaded = true;
    if (call.path == "scale") scale = call.body.value("scale", 0.0);
  }));
  ASSERT_TRUE(browser.navigate(fileURL(document.string())));
  ASSERT_TRUE(runUntil([&] { return loaded; }, 60));

  struct seen {
    int pinches = 0;
    std::vector<int> fingers;
  } reached;
  auto* view = GTK_WIDGET(gtk_bin_get_child(GTK_BIN(browser.window())));
  g_signal_connect(view, "event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer data) {
                     if (gdk_event_get_event_type(event) == GDK_TOUCHPAD_PINCH)
                       ++static_cast<seen*>(data)->pinches;
                     return gboolean(GDK_EVENT_PROPAGATE);
                   }),
                   &reached);
  g_signal_connect(view, "touch-event", G_CALLBACK(+[](GtkWidget*, GdkEvent* event, gpointer data) {
                     static_cast<seen*>(data)->fingers.push_back(
                         GPOINTER_TO_INT(gdk_event_get_event_sequence(event)));
                     return gboolean(GDK_EVENT_PROPAGATE);
                   }),
                   &reached);
  // WebKitGTK's own zoom gesture is a GtkGestureZoom on the view: it must never see a
  // scale change.
  int zooms = 0;
  g_type_class_unref(g_type_class_ref(GTK_TYPE_GESTURE_ZOOM));
  guint scaleChanged = g_signal_lookup("scale-changed", GTK_TYPE_GESTURE_ZOOM);
  gulong hook = g_signal_add_emission_hook(
      scaleChanged, 0,
      [](GSignalInvocationHint*, guint, const GValue*, gpointer data) {
        ++*static_cast<int*>(data);
        return gboolean(TRUE);
      },
      &zooms, nullptr);
  touchpadPinch(view, 2.5);
  touchScreenPinch(view);
  // Touches the page leaves unhandled come back to the view's gestures later.
  runUntil([] { return false; }, 1);
  g_signal_remove_emission_hook(scaleChanged, hook);
  EXPECT_EQ(zooms, 0);
  EXPECT_EQ(reached.pinches, 0);
  // The first finger still reaches the page (taps, drags and scrolls).
  EXPECT_EQ(reached.fingers, (std::vector<int>{1, 1, 1}));

  browser.evaluate("posSend('s','scale',{scale: window.visualViewport.scale})");
  ASSERT_TRUE(runUntil([&] { return scale.has_value(); }, 20));
  EXPECT_EQ(*scale, 1.0);
  EXPECT_EQ(webkit_web_view_get_zoom_level(WEBKIT_WEB_VIEW(view)), 1.0);
  browser.destroy();
}

}  // namespace
}  // namespace talvek
