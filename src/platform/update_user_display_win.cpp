#include "platform/update_user_display.h"

namespace talvek::platform {

// An elevated process shares the user's desktop.
status adoptUpdateUserDisplay(const updateUser&, const std::map<std::string, std::string>&) {
  return {};
}

}  // namespace talvek::platform
