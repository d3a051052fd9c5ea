/*
 * Reports no Windows version and asks the processor for SSE3 at run time.
 */
#include "platform/startup_capabilities.h"

namespace talvek::platform {

startupCapabilities runningStartupCapabilities() {
  return {.windowsVersion = std::nullopt,
          .sse3 = __builtin_cpu_supports("sse3") != 0,
          .libraryDirectories = true};
}

}  // namespace talvek::platform
