#pragma once

// Helpers for the tests that open real GTK windows (header only, not in the library).

#include <glib.h>
#include <gtk/gtk.h>

#include <functional>

namespace talvek {

// Whether GTK can open the display; the window tests skip without one.
inline bool openDisplay() { return gtk_init_check(nullptr, nullptr); }

// Runs the main loop until `done` holds or about `seconds` have passed; answers `done`.
// The limit only keeps a broken case from hanging the run.
inline bool runUntil(const std::function<bool()>& done, int seconds = 20) {
  for (int i = 0; i < seconds * 100 && !done(); ++i) {
    while (gtk_events_pending()) gtk_main_iteration();
    if (done()) break;
    g_usleep(10000);
  }
  return done();
}

}  // namespace talvek
