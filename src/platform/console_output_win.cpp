#include <windows.h>

#include <cstdio>
#include <mutex>

#include "platform/console_output.h"

namespace talvek::platform {
namespace {

// A handle the process can write to without a console: a pipe, a file or a character
// device such as NUL. A console handle inherited by a program that has no console of its
// own does not count.
bool redirected(DWORD stream) {
  HANDLE handle = GetStdHandle(stream);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD type = GetFileType(handle);
  DWORD mode = 0;
  return type == FILE_TYPE_DISK || type == FILE_TYPE_PIPE ||
         (type == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode));
}

}  // namespace

void connectStartingConsole() {
  static std::once_flag once;
  std::call_once(once, [] {
    bool output = redirected(STD_OUTPUT_HANDLE);
    bool errorOutput = redirected(STD_ERROR_HANDLE);
    if ((output && errorOutput) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!output) std::freopen("CONOUT$", "w", stdout);
    if (!errorOutput) std::freopen("CONOUT$", "w", stderr);
  });
}

}  // namespace talvek::platform
