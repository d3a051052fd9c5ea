#include "platform/win_call_win.h"

#include <string>

#include "platform/os_error.h"

namespace talvek::platform {

systemDLL& winspoolDLL() {
  static systemDLL library("winspool.drv");
  return library;
}

systemDLL& gdi32DLL() {
  static systemDLL library("gdi32.dll");
  return library;
}

systemDLL& kernel32DLL() {
  static systemDLL library("kernel32.dll");
  return library;
}

bool winCallSucceeded(std::string_view name, std::intptr_t value) {
  if (name == "StartDocW" || name == "StartPage" || name == "EndPage" || name == "EndDoc") {
    return value > 0;
  }
  return value != 0;
}

error winCallError(std::string_view name) {
  DWORD code = GetLastError();
  if (code == 0) return error{std::string(name) + " failed"};
  return osError(code);
}

}  // namespace talvek::platform
