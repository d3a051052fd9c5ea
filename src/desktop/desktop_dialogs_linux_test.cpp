#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app_window/gui_linux_fixture.h"
#include "base/base64.h"
#include "desktop/desktop_dialogs.h"
// After gtest, whose names X11's macros (None) would break.
#include <gdk/gdkx.h>

namespace talvek {
namespace {

// The last top-level window of the type on screen, if any: the file chooser, or the
// chooser's overwrite question (a message dialog).
GtkWidget* shownWindow(GType type) {
  GtkWidget* found = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (G_TYPE_CHECK_INSTANCE_TYPE(w->data, type) && gtk_widget_get_mapped(GTK_WIDGET(w->data)))
      found = GTK_WIDGET(w->data);
  }
  g_list_free(windows);
  return found;
}

GtkWidget* openChooser() { return shownWindow(GTK_TYPE_FILE_CHOOSER_DIALOG); }

int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

std::string typeKeys(const std::filesystem::path& text) {
  return "type --delay 20 '" + text.string() + "'";
}

// Ends a chooser that the driving did not end within about 30 seconds, so a broken
// case fails instead of hanging the run. Called every 50 ms.
void cancelWhenStuck(int& ticks) {
  GtkWidget* dialog = openChooser();
  ticks = dialog == nullptr ? 0 : ticks + 1;
  if (ticks < 600) return;
  ADD_FAILURE() << "the chooser was still open";
  ticks = 0;
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
}

// Real dialogs on the X display, driven by xdotool as a person would type.
class DesktopDialogsLinux : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTK's own settings changes (the chooser's) stay in this process.
    g_setenv("GSETTINGS_BACKEND", "memory", TRUE);
    if (!openDisplay()) GTEST_SKIP() << "no display";
    // The choices made here stay out of the user's recently used files.
    g_object_set(gtk_settings_get_default(), "gtk-recent-files-enabled", FALSE, nullptr);
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "no xdotool";
    folder = std::filesystem::temp_directory_path() /
             ("talvek-dialogs-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
    owner = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(owner), "TALVEK POS dialog owner");
    gtk_widget_show(owner);
    g_timeout_add(
        50,
        [](gpointer self) -> gboolean {
          auto* test = static_cast<DesktopDialogsLinux*>(self);
          if (test->look) test->look();
          cancelWhenStuck(test->ticks);
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  void TearDown() override {
    g_source_remove_by_user_data(this);
    if (driver.joinable()) driver.join();
    if (owner != nullptr) gtk_widget_destroy(owner);
    runUntil([] { return !gtk_events_pending(); }, 1);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  }

  // Waits for the dialog with this title and runs the xdotool commands of `steps` one
  // after the other, focusing the dialog again before each, since windows of other
  // tests on the display may take the focus (each step is its own xdotool run: "type"
  // takes every argument after it as text).
  void drive(const std::string& title, std::vector<std::string> steps) {
    driver = std::thread([title, steps = std::move(steps)] { driveSteps(title, steps); });
  }
  static void driveSteps(const std::string& title, const std::vector<std::string>& steps) {
    // Only a mapped window can take the focus: a dialog is named before it is shown, and
    // on a busy machine the search would otherwise find it in between.
    std::string window;
    if (FILE* search = popen(
            ("xdotool search --sync --onlyvisible --limit 1 --name '^" + title + "$'").c_str(),
            "r")) {
      char line[64] = {};
      if (fgets(line, sizeof line, search) != nullptr) window = std::to_string(std::atol(line));
      pclose(search);
    }
    ASSERT_FALSE(window.empty()) << "no window " << title;
    // A window of another test can take the focus before it is confirmed; xdotool then
    // fails before the step, which is tried again.
    for (const std::string& step : steps) {
      std::string command = "xdotool windowfocus --sync " + window + " sleep 0.2 " + step;
      int status = run(command);
      for (int attempt = 1; status != 0 && attempt < 5; ++attempt) status = run(command);
      EXPECT_EQ(status, 0) << command;
    }
  }

  std::filesystem::path folder;
  GtkWidget* owner = nullptr;
  std::thread driver;
  std::function<void()> look;  // called on the window thread every 50 ms
  int ticks = 0;
};

TEST_F(DesktopDialogsLinux, SaveStartsWithTheLastElementAndAsksBeforeReplacing) {
  write("taken.csv", "old");
  std::string startName, title, filterName, question;
  bool modal = false, transient = false, overwriteCheck = false;
  std::atomic<unsigned long> questionWindow{0};
  look = [&] {
    if (GtkWidget* dialog = openChooser(); dialog != nullptr && title.empty()) {
      gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog));
      startName = name ? name : "";
      g_free(name);
      title = gtk_window_get_title(GTK_WINDOW(dialog));
      modal = gtk_window_get_modal(GTK_WINDOW(dialog));
      transient = gtk_window_get_transient_for(GTK_WINDOW(dialog)) == GTK_WINDOW(owner);
      overwriteCheck = gtk_file_chooser_get_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog));
      GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
      filterName = filter ? gtk_file_filter_get_name(filter) : "";
    }
    if (GtkWidget* shown = shownWindow(GTK_TYPE_MESSAGE_DIALOG);
        shown != nullptr && questionWindow == 0) {
      gchar* text = nullptr;
      g_object_get(shown, "text", &text, nullptr);
      question = text ? text : "";
      g_free(text);
      questionWindow = gdk_x11_window_get_xid(gtk_widget_get_window(shown));
    }
  };
  driver = std::thread([&] {
    driveSteps("Save TALVEK POS file",
               {"key ctrl+a", typeKeys(folder / "taken.csv"), "key Return"});
    for (int i = 0; i < 400 && questionWindow == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (questionWindow == 0) return;
    // Enter takes the question's default answer, which replaces the file.
    std::string confirm = "xdotool windowfocus --sync " + std::to_string(questionWindow.load()) +
                          " sleep 0.3 key Return";
    EXPECT_EQ(run(confirm), 0) << confirm;
  });
  auto chosen = saveDialog(owner, "C:\\temp\\report.csv");
  look = nullptr;

  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(*chosen, folder / "taken.csv");
  EXPECT_EQ(startName, "report.csv");
  EXPECT_EQ(title, "Save TALVEK POS file");
  EXPECT_EQ(filterName, "TALVEK POS files");
  EXPECT_TRUE(modal);
  EXPECT_TRUE(transient);
  EXPECT_TRUE(overwriteCheck);
  EXPECT_NE(questionWindow, 0u) << "no overwrite question";
  EXPECT_NE(question.find("taken.csv"), std::string::npos) << question;
  EXPECT_FALSE(openChooser());
}

TEST_F(DesktopDialogsLinux, SaveOfANewNameAndCancel) {
  drive("Save TALVEK POS file", {"key ctrl+a", typeKeys(folder / "new export.csv"), "key Return"});
  auto chosen = saveDialog(owner, "ignored.csv");
  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(*chosen, folder / "new export.csv");
  driver.join();

  drive("Save TALVEK POS file", {"key Escape"});
  auto cancelled = saveDialog(owner, "report.csv");
  ASSERT_TRUE(cancelled) << cancelled.error().text;
  EXPECT_TRUE(cancelled->empty());
}

TEST_F(DesktopDialogsLinux, LogoChooserReadsTheChosenPictureOrRefusesIt) {
  write("Shop.PNG", "png bytes");
  write("logo.gif", "gif bytes");
  std::string filterName;
  look = [&] {
    if (GtkWidget* dialog = openChooser()) {
      GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(dialog));
      if (filter) filterName = gtk_file_filter_get_name(filter);
    }
  };
  drive("Choose store logo",
        {"key ctrl+l sleep 0.5", typeKeys(folder / "Shop.PNG"), "sleep 0.5 key Return"});
  auto logo = logoDialog(owner);
  look = nullptr;
  ASSERT_TRUE(logo) << logo.error().text;
  EXPECT_EQ(*logo, jsonValue({{"name", "Shop.PNG"},
                              {"uri", "data:image/png;base64," + base64StdEncode("png bytes")}}));
  EXPECT_EQ(filterName, "Logo images");
  driver.join();

  drive("Choose store logo",
        {"key ctrl+l sleep 0.5", typeKeys(folder / "logo.gif"), "sleep 0.5 key Return"});
  auto refused = logoDialog(owner);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Choose PNG, JPG or WebP.");
  driver.join();

  drive("Choose store logo", {"key Escape"});
  auto cancelled = logoDialog(owner);
  ASSERT_TRUE(cancelled) << cancelled.error().text;
  EXPECT_EQ(*cancelled, jsonValue({{"cancelled", true}}));
}

}  // namespace
}  // namespace talvek
