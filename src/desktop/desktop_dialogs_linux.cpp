/*
 * Shows both dialogs through one GTK file chooser: saveDialog and logoDialog describe theirs in a
 * chooserSetup, and runChooser builds it, waits for the answer and returns the path. Callers get
 * an error when no display is open, an empty path when nothing was chosen, or the chosen path,
 * which logoDialog hands on to readLogoFile.
 */
#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "desktop/desktop_dialogs.h"
#include "desktop/logo_file.h"
#include "platform/gtk_display_linux.h"

namespace talvek {
namespace {

// A GTK glob that matches the extension in any letter case ("*.[pP][nN][gG]"), as the
// Windows dialog's filter does.
std::string anyCasePattern(std::string_view extension) {
  std::string pattern = "*";
  for (char c : extension) {
    if (c >= 'a' && c <= 'z') {
      pattern += '[';
      pattern += c;
      pattern += static_cast<char>(c - 'a' + 'A');
      pattern += ']';
    } else {
      // The dot, digits and upper-case letters match only themselves, so extensions have to come
      // in lower case to match in any case.
      pattern += c;
    }
  }
  return pattern;
}

struct chooserSetup {
  const char* title;
  GtkFileChooserAction action;
  const char* acceptLabel;
  const char* filterName;
  std::vector<std::string> patterns;
  std::string startName;  // save only
};

// Runs a file chooser modal to the owner and answers the chosen file's path, or an
// empty path when nothing was chosen. The dialog is gone from the screen on return.
result<std::filesystem::path> runChooser(windowHandle owner, const chooserSetup& setup) {
  // Comes before the first widget, which GTK cannot create without a display.
  if (!platform::gtkDisplayReady()) return fail("No display is open for the dialog.");
  GtkWidget* dialog = gtk_file_chooser_dialog_new(setup.title, owner ? GTK_WINDOW(owner) : nullptr,
                                                  setup.action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  setup.acceptLabel, GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  GtkFileFilter* filter = gtk_file_filter_new();
  gtk_file_filter_set_name(filter, setup.filterName);
  for (const std::string& pattern : setup.patterns) {
    gtk_file_filter_add_pattern(filter, pattern.c_str());
  }
  gtk_file_chooser_add_filter(chooser, filter);  // the chooser takes the filter over
  if (setup.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    // GTK 3 does not ask about an existing file unless told to, and callers replace the file
    // without asking again.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, setup.startName.c_str());
  }
  std::filesystem::path chosen;
  // Runs a nested main loop, so timers and other handlers of this thread go on while the call
  // waits. Escape or closing the window gives another response and leaves the path empty.
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Null means that the choice has no local path, which then counts as nothing chosen. The
    // string belongs to the caller, hence g_free.
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      chosen = name;
      g_free(name);
    }
  }
  // The loop after this handles the events still pending, so that the window is off the screen
  // before the return; other waiting handlers may run there too.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return chosen;
}

}  // namespace

result<std::filesystem::path> saveDialog(windowHandle owner, std::string_view suggestedName) {
  return runChooser(owner, {"Save TALVEK POS file",
                            GTK_FILE_CHOOSER_ACTION_SAVE,
                            "_Save",
                            "TALVEK POS files",
                            {"*"},
                            saveDialogStartName(suggestedName)});
}

result<jsonValue> logoDialog(windowHandle owner) {
  std::vector<std::string> patterns;
  for (const logoType& type : logoTypes) patterns.push_back(anyCasePattern(type.extension));
  auto chosen = runChooser(owner, {"Choose store logo",
                                   GTK_FILE_CHOOSER_ACTION_OPEN,
                                   "_Open",
                                   "Logo images",
                                   std::move(patterns),
                                   {}});
  if (!chosen) return fail(chosen.error());
  if (chosen->empty()) return jsonValue{{"cancelled", true}};
  return readLogoFile(*chosen);
}

}  // namespace talvek
