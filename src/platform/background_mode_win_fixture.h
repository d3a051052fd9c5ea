#pragma once

// What the calling thread's background mode is, as Windows tells it (header-only, for
// the tests of background mode).

#include <windows.h>

namespace talvek::platform {

// Windows' error for a second begin request; mingw-w64's headers do not name it.
inline constexpr DWORD threadModeAlreadyBackground = 402;

struct threadModeProbe {
  bool background = false;  // the thread runs in background mode
  DWORD refusal = 0;        // the error of a begin request the system refused otherwise
};

// Asks to begin background mode: Windows refuses a second begin with
// ERROR_THREAD_MODE_ALREADY_BACKGROUND (402). A begin that succeeds is ended again at once.
inline threadModeProbe probeThreadMode() {
  if (SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN)) {
    SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
    return {};
  }
  DWORD refused = GetLastError();
  if (refused == threadModeAlreadyBackground) return {.background = true};
  return {.refusal = refused};
}

// Wine exports wine_get_version from its ntdll; Windows does not.
inline bool runningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

}  // namespace talvek::platform
