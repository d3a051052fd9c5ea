/*
 * Shows the GTK folder chooser, waits for it and turns its outcome into a folderChoice. Without a
 * display the default answer, cancelled, is returned.
 */
#include <gtk/gtk.h>

#include "platform/folder_chooser.h"
#include "platform/gtk_display_linux.h"

namespace talvek::platform {

folderBrowser::folderBrowser() : ready_(gtkDisplayReady()) {}

folderBrowser::~folderBrowser() = default;

folderChoice folderBrowser::browse(const std::string& instruction) {
  if (!ready_) return {};
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      instruction.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_create_folders(chooser, FALSE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  folderChoice choice;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Stays the answer when the chooser has no local path for the choice and returns null.
    choice.answer = folderChoice::kind::unusable;
    if (gchar* name = gtk_file_chooser_get_filename(chooser)) {
      choice = {folderChoice::kind::chosen, std::filesystem::path(name)};
      // The name belongs to the caller, and the path already holds a copy.
      g_free(name);
    }
  }
  // The pending events are handled here so that the window disappears before the caller goes on,
  // even if no main loop runs afterwards.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return choice;
}

}  // namespace talvek::platform
