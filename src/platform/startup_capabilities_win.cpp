/*
 * Asks Windows for its version, SSE3 support and the AddDllDirectory export.
 */
#include <windows.h>

#include "platform/startup_capabilities.h"

namespace talvek::platform {

startupCapabilities runningStartupCapabilities() {
  constexpr DWORD sse3Feature = 13;  // PF_SSE3_INSTRUCTIONS_AVAILABLE
  // The export is looked up by name, so this also runs where it is absent.
  HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
  return {.windowsVersion = runningSystemVersion(),
          .sse3 = IsProcessorFeaturePresent(sse3Feature) != FALSE,
          .libraryDirectories =
              kernel32 != nullptr && GetProcAddress(kernel32, "AddDllDirectory") != nullptr};
}

}  // namespace talvek::platform
