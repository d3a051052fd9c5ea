#pragma once

// Test support (header only, not in the library): drives real native forms and choice
// popups under X, and keeps screenshots of them.

#include <fcntl.h>
#include <gdk/gdk.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app_window/gui_linux_fixture.h"
#include "native/native_choice_model.h"
#include "native/native_form_model.h"
#include "native/native_form_registry.h"
#include "native/native_form_view.h"
#include "platform/environment.h"
#include "platform/path_text.h"

// After GoogleTest: Xlib defines macros (None, Bool) that its headers use as names.
#include <gdk/gdkx.h>

extern "C" char** environ;

namespace talvek {

// The test program's windows run on an X server of their own, started before the first
// test: these tests send real keys and clicks, which must not reach (or be taken by)
// the windows of test programs that run at the same time. The server ends when the
// program's last connection closes. Without Xvfb the tests use DISPLAY as it is.
class privateXServer : public ::testing::Environment {
 public:
  void SetUp() override {
    int fds[2];
    if (pipe(fds) != 0) return;
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",         "-displayfd", fd.c_str(), "-screen",    "0",
                          "1600x1000x24", "-nolisten",  "tcp",      "-terminate", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned =
        posix_spawnp(&server_, "Xvfb", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (spawned != 0) server_ = 0;
    std::string display;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (server_ != 0 && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n')
      display += c;
    close(fds[0]);
    if (display.empty()) return;
    setenv("DISPLAY", (":" + display).c_str(), 1);
    // The program's own connection from the start: until it is there, any other client
    // that came and went would end the server.
    gtk_init_check(nullptr, nullptr);
  }

  void TearDown() override {
    // A server nobody connected to would never see its last client go.
    if (server_ != 0 && gdk_display_get_default() == nullptr) {
      kill(server_, SIGTERM);
      waitpid(server_, nullptr, 0);
    }
  }

 private:
  pid_t server_ = 0;
};

inline ::testing::Environment* const privateXServerEnvironment =
    ::testing::AddGlobalTestEnvironment(new privateXServer);

// An application window for forms to open over.
class testOwnerWindow {
 public:
  explicit testOwnerWindow(int x = 300, int y = 150, int width = 900, int height = 700) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), "Owner");
    gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
    gtk_window_move(GTK_WINDOW(window_), x, y);
    gtk_widget_show_all(window_);
    runUntil([&] { return gtk_widget_get_mapped(window_) != FALSE; }, 5);
  }
  ~testOwnerWindow() { gtk_widget_destroy(window_); }

  windowHandle handle() const { return window_; }
  GtkWidget* widget() const { return window_; }

 private:
  GtkWidget* window_;
};

// The form open now (the newest one), or null.
inline nativeDialogEntry* openForm() {
  if (nativeDialogs().empty()) return nullptr;
  return &nativeDialogs().rbegin()->second;
}

inline nativeChoiceEntry* openChoice() {
  if (nativeChoices().empty()) return nullptr;
  return &nativeChoices().begin()->second;
}

inline GtkWidget* formControl(int id) {
  return reinterpret_cast<GtkWidget*>(openForm()->view->controlHandle(id));
}

inline GdkWindow* gdkWindowOf(windowHandle window) {
  return gtk_widget_get_window(GTK_WIDGET(window));
}

// Real keyboard and mouse input through the X test extension (xdotool): keys go to
// the window that has the focus, clicks to whatever is under the point (or to the
// window that holds the pointer).
inline void xdotool(const std::string& arguments) {
  std::string command = "xdotool " + arguments;
  if (std::system(command.c_str()) != 0) ADD_FAILURE() << command;
}

// A key by its X name: "Tab", "shift+Tab", "Return", "Escape", "Down", "s".
// A close request as the window manager sends it for Alt+F4 or the taskbar.
inline void sendWindowManagerClose(GtkWidget* window) {
  GdkWindow* surface = gtk_widget_get_window(window);
  Display* display = GDK_DISPLAY_XDISPLAY(gdk_window_get_display(surface));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = GDK_WINDOW_XID(surface);
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, GDK_WINDOW_XID(surface), False, NoEventMask, &event);
  XFlush(display);
}

inline void pressKey(const std::string& key) { xdotool("key " + key); }

inline void typeText(const std::string& text) { xdotool("type --delay 1 '" + text + "'"); }

// A left click at (x, y) of the screen.
inline void clickAt(int x, int y) {
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

// A left click in the middle of a form's control.
inline void clickControl(int id) {
  frameRect box = openForm()->view->controlScreenRect(id);
  clickAt((box.Left + box.Right) / 2, (box.Top + box.Bottom) / 2);
}

// Runs steps one after another from the main context while a form's nested loop runs:
// each step is called until it answers true. The steps stop when the last is done. A
// step still waiting after about 20 seconds fails the test and closes every open form
// and choice popup, so that a broken case cannot hang the run.
class formScript {
 public:
  explicit formScript(std::vector<std::function<bool()>> steps) : steps_(std::move(steps)) {
    source_ = g_timeout_add(30, &formScript::tick, this);
  }
  ~formScript() {
    if (source_ != 0) g_source_remove(source_);
  }
  bool finished() const { return next_ == steps_.size(); }
  std::size_t reached() const { return next_; }

 private:
  static gboolean tick(gpointer data) {
    auto* self = static_cast<formScript*>(data);
    if (self->running_) return G_SOURCE_CONTINUE;
    self->running_ = true;
    if (!self->finished() && self->steps_[self->next_]()) {
      ++self->next_;
      self->waited_ = 0;
    } else if (!self->finished() && ++self->waited_ > stepTicks) {
      ADD_FAILURE() << "step " << self->next_ << " did not happen";
      self->next_ = self->steps_.size();
      for (auto& [window, choice] : nativeChoices()) choice.model->done = true;
      for (auto& [window, form] : nativeDialogs()) form.model->done = true;
    }
    self->running_ = false;
    if (!self->finished()) return G_SOURCE_CONTINUE;
    self->source_ = 0;
    return G_SOURCE_REMOVE;
  }

  static constexpr int stepTicks = 20000 / 30;

  std::vector<std::function<bool()>> steps_;
  std::size_t next_ = 0;
  int waited_ = 0;
  guint source_ = 0;
  bool running_ = false;
};

// A step that waits for a condition.
inline std::function<bool()> waitFor(std::function<bool()> condition) { return condition; }

// A step that runs an action once.
inline std::function<bool()> act(std::function<void()> action) {
  return [action] {
    action();
    return true;
  };
}

// A step that waits some ticks, so that the events sent before it have arrived.
inline std::function<bool()> settle(int ticks = 5) {
  auto left = std::make_shared<int>(ticks);
  return [left] { return --*left <= 0; };
}

// Where the screenshots of real windows go: screenshots/linux beside the build folder.
inline std::filesystem::path screenshotFolder() {
  auto build = platform::environmentVariable("TALVEK_BINARY_DIR");
  std::filesystem::path folder =
      build ? platform::pathFromUTF8(*build).parent_path() : std::filesystem::temp_directory_path();
  folder /= std::filesystem::path("screenshots") / "linux";
  std::filesystem::create_directories(folder);
  return folder;
}

// Saves what the screen shows of the window as screenshots/linux/<name>.png.
inline bool saveWindowScreenshot(windowHandle window, const std::string& name) {
  GtkWidget* widget = GTK_WIDGET(window);
  GdkWindow* surface = gtk_widget_get_window(widget);
  if (surface == nullptr) return false;
  GdkPixbuf* shot = gdk_pixbuf_get_from_window(surface, 0, 0, gdk_window_get_width(surface),
                                               gdk_window_get_height(surface));
  if (shot == nullptr) return false;
  auto path = screenshotFolder() / (name + ".png");
  bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
  g_object_unref(shot);
  return saved;
}

// A step that saves the open form as <name>-<light|dark>.png.
inline std::function<bool()> screenshotForm(const std::string& name, bool dark) {
  return act([name, dark] {
    saveWindowScreenshot(openForm()->view->handle(), name + (dark ? "-dark" : "-light"));
  });
}

}  // namespace talvek
