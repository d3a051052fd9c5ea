/*
 * Gives the real user id in decimal, such as "1000"; getuid cannot fail.
 */
#include <unistd.h>

#include "platform/current_user.h"

namespace talvek::platform {

result<std::string> currentUserSID() { return std::to_string(::getuid()); }

}  // namespace talvek::platform
