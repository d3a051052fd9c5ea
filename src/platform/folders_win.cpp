/*
 * Takes the home and cache folders from the profile variables and asks Windows for the program's
 * own path.
 */
#include <windows.h>

#include <string>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace talvek::platform {

result<std::filesystem::path> homeFolder() { return folderFromEnvironment("USERPROFILE"); }

result<std::filesystem::path> cacheFolder() { return folderFromEnvironment("LOCALAPPDATA"); }

result<std::filesystem::path> executablePath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A name that does not fit returns the buffer size: 300 characters in the first 260 give 260,
    // and the next round has 520.
    DWORD length = GetModuleFileNameW(nullptr, buffer.data(), buffer.size());
    if (length == 0) return fail(lastOSError());
    // A full buffer means the name was cut short.
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace talvek::platform
