#pragma once

#include <string>

#include "platform/startup_capabilities.h"

namespace talvek {

// What the user is told when the computer cannot run the application; both empty when
// it can.
struct platformNotice {
  std::string title;
  std::string text;
};

// The first requirement the computer misses: Windows 7 Service Pack 1 or later, a
// processor with SSE3, the AddDllDirectory update of Windows 7.
platformNotice checkStartupPlatform(const platform::startupCapabilities& computer);

// The same for the running computer.
platformNotice checkStartupPlatform();

}  // namespace talvek
