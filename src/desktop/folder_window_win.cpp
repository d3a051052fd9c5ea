/*
 * Finds explorer.exe through the system directory and starts it with the folder as its argument,
 * keeping no hold on the new process.
 */
#include <windows.h>

#include <string>

#include "desktop/folder_window.h"
#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/text_win.h"

namespace talvek {

status openFolderWindow(const std::filesystem::path& folder) {
  std::wstring system(32768, L'\0');
  UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
  // 0 means the call failed; a length at or past the buffer size means the path did not fit.
  if (length == 0 || length >= system.size())
    return fail("Windows system directory could not be resolved");
  system.resize(length);
  // The parent of the system directory is the Windows folder: C:\Windows\System32 gives
  // C:\Windows\explorer.exe.
  std::filesystem::path explorer = std::filesystem::path(system).parent_path() / L"explorer.exe";

  // Started shown (the file manager's window must appear) and not waited for.
  std::wstring commandLine = platform::wideText(platform::windowsCommandLine(
      platform::utf8FromPath(explorer), {platform::utf8FromPath(folder)}));
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  // CreateProcessW may write into the command line, so it gets the string's own mutable buffer.
  if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      nullptr, &startup, &started)) {
    return fail(platform::lastOSError());
  }
  // Closing the handles does not end the process; left open they would leak on each call.
  CloseHandle(started.hThread);
  CloseHandle(started.hProcess);
  return {};
}

}  // namespace talvek
