/*
 * Starts the program through the shell's "runas" verb, which shows the approval prompt. The
 * arguments are joined into one quoted string, and the result of the call tells a refusal from
 * other errors.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include "platform/command_line.h"
#include "platform/elevated_launch.h"
#include "platform/os_error.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

systemDLL shell32("shell32.dll");

}  // namespace

result<elevationOutcome> launchElevated(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const elevationSettings&) {
  auto shellExecute = shell32.function<decltype(ShellExecuteExW)>("ShellExecuteExW");
  if (shellExecute == nullptr) return fail(osError(ERROR_PROC_NOT_FOUND));
  std::string joined;
  for (const auto& argument : arguments) {
    // An empty argument is quoted as two quote characters, so joined is empty just before the
    // first argument.
    if (!joined.empty()) joined += ' ';
    joined += quoteWindowsArgument(argument);
  }
  // info holds bare pointers, so both strings must outlive the call.
  std::wstring parameters = wideText(joined);
  std::wstring folder = program.parent_path().wstring();

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;  // 60 bytes on 32-bit Windows
  // SEE_MASK_NOASYNC makes the call finish its work before it returns; SEE_MASK_NOCLOSEPROCESS
  // hands over a process handle, which has to be closed here.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = L"runas";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!shellExecute(&info)) {
    DWORD code = GetLastError();
    if (code == ERROR_CANCELLED) return elevationOutcome::declined;
    return fail(osError(code));
  }
  // The handle can be null even on success. Closing it does not end the program.
  if (info.hProcess != nullptr) CloseHandle(info.hProcess);
  return elevationOutcome::started;
}

}  // namespace talvek::platform
