#include <windows.h>

#include "platform/system_version.h"

namespace talvek::platform {

systemVersion runningSystemVersion() {
  using rtlGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // ntdll is mapped into every process; this takes its handle without loading anything.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  auto get = ntdll ? reinterpret_cast<rtlGetVersion>(
                         reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                   : nullptr;
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof info;
  if (get == nullptr || get(&info) != 0) return {};
  return {info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber};
}

}  // namespace talvek::platform
