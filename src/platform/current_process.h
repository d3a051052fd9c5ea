#pragma once

#include <cstdint>
#include <string>

#include "base/error.h"

namespace talvek::platform {

// The user this process runs as, in the system's text form: Windows: the security
// identifier of the process token's user ("S-1-5-21-..."); Linux: the real user id in
// decimal.
result<std::string> currentUserSID();

// This process's id (GetCurrentProcessId, getpid).
std::uint32_t currentProcessId();

}  // namespace talvek::platform
