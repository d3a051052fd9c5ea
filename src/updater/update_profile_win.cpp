/*
 * Supplies the Windows table of profile variables, with the flags path and required after each
 * name.
 */
#include "updater/update_profile.h"

namespace talvek {

std::span<const updateProfileVariable> updateProfileVariables() {
  // Static, since the caller receives a view of the array and not a copy.
  static constexpr updateProfileVariable variables[] = {
      {"USERPROFILE", true, true}, {"APPDATA", true, false},   {"LOCALAPPDATA", true, true},
      {"HOMEDRIVE", false, false}, {"HOMEPATH", false, false}, {"TEMP", true, false},
      {"TMP", true, false},
  };
  return variables;
}

}  // namespace talvek
