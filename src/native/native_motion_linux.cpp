#include <gtk/gtk.h>

#include <optional>

#include "native/native_motion.h"

namespace talvek {
namespace {

// gtk-enable-animations follows the desktop's own switch (GNOME's enable-animations).
// There are no settings before GTK has a display.
std::optional<bool> animationSetting() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return std::nullopt;
  gboolean enabled = TRUE;
  g_object_get(settings, "gtk-enable-animations", &enabled, nullptr);
  return enabled != FALSE;
}

}  // namespace

bool nativeAnimationsEnabled() { return animationSetting().value_or(true); }

bool nativeLoadingMotion() { return animationSetting().value_or(false); }

}  // namespace talvek
