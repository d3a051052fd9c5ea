/*
 * Supplies the Linux table of profile variables that capturing and validation go by; the flags
 * after each name are path and required.
 */
#include "updater/update_profile.h"

namespace talvek {

std::span<const updateProfileVariable> updateProfileVariables() {
  // Static because the returned span only points at the array, which must outlive the call.
  static constexpr updateProfileVariable variables[] = {
      {"HOME", true, true},
      {"XDG_CONFIG_HOME", true, false},
      {"XDG_CACHE_HOME", true, false},
      {"XDG_DATA_HOME", true, false},
      {"XDG_STATE_HOME", true, false},
      {"XDG_RUNTIME_DIR", true, false},
      {"TMPDIR", true, false},
      {"DISPLAY", false, false},
      {"WAYLAND_DISPLAY", false, false},
      {"XAUTHORITY", true, false},
      {"DBUS_SESSION_BUS_ADDRESS", false, false},
      {"LANG", false, false},
  };
  return variables;
}

}  // namespace talvek
