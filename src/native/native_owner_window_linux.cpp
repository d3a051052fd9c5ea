#include <gtk/gtk.h>

#include "native/native_owner_window.h"

namespace talvek {

bool nativeWindowExists(windowHandle window) {
  // Only compares the pointer, so a window that is gone is never touched.
  GList* windows = gtk_window_list_toplevels();
  bool found = window != nullptr && g_list_find(windows, window) != nullptr;
  g_list_free(windows);
  return found;
}

}  // namespace talvek
