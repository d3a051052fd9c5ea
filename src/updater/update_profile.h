#pragma once

#include <map>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// The profile variables an update keeps of the user who started it, so that an elevated
// helper reopens the application in that user's profile and never in its own.
using updateEnvironment = std::map<std::string, std::string>;

// One kept variable: whether its value must be an absolute path, and whether a valid
// set must have it.
struct updateProfileVariable {
  std::string_view name;
  bool path;
  bool required;
};

// This system's kept variables. Windows: USERPROFILE, APPDATA, LOCALAPPDATA, HOMEDRIVE,
// HOMEPATH, TEMP, TMP. Linux: HOME, the XDG_* folders (config, cache, data, state,
// runtime), TMPDIR, DISPLAY, WAYLAND_DISPLAY, XAUTHORITY, DBUS_SESSION_BUS_ADDRESS, LANG.
std::span<const updateProfileVariable> updateProfileVariables();

// Each kept variable of this process's environment that is set and not empty.
updateEnvironment captureUpdateEnvironment();

// Every key is a kept variable, no value holds a NUL character or is longer than 32760
// bytes, every path variable holds an absolute path, and the required ones are there
// (Windows: USERPROFILE and LOCALAPPDATA; Linux: HOME).
bool validUpdateEnvironment(const updateEnvironment& environment);

// The current user's identity in its text form (a SID on Windows, the uid on Linux).
result<std::string> updateCurrentSID();

}  // namespace talvek
