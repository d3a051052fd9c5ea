/*
 * Asks the kernel for the ids; neither getuid nor getpid can fail.
 */
#include <unistd.h>

#include "platform/current_process.h"

namespace talvek::platform {

result<std::string> currentUserSID() { return std::to_string(::getuid()); }

std::uint32_t currentProcessId() { return static_cast<std::uint32_t>(::getpid()); }

}  // namespace talvek::platform
