/*
 * Shows an error in a GTK dialog and blocks until it is answered, or writes it to stderr when
 * there is no display.
 */
#include <gtk/gtk.h>

#include <cstdio>

#include "platform/gtk_display_linux.h"
#include "platform/message_box.h"

namespace talvek::platform {

void showErrorMessage(const std::string& title, const std::string& text) {
  if (!gtkDisplayReady()) {
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    return;
  }
  // The text goes in through "%s", so percent signs in it are not read as formats.
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
  gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
  gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
  gtk_dialog_run(GTK_DIALOG(dialog));
  // Destroying the dialog leaves events queued; running them lets it vanish before the caller goes
  // on.
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
}

void declareDpiAware() {}

}  // namespace talvek::platform
