/*
 * Retains the token of a parent process's user and starts programs with it. captureUpdateUser
 * checks the token's SID against the plan, exchanges an elevated token for its linked one and
 * keeps a primary duplicate. That duplicate is the only part of updateUser filled in here, and
 * both the environment and the launch work from it. launchAsUpdateUser tries CreateProcessAsUserW
 * first and turns to startWithToken only when a privilege is missing.
 */
#include <windows.h>
// The token and environment functions need windows.h first.
#include <sddl.h>
#include <userenv.h>

#include <string>

#include "platform/command_line.h"
#include "platform/os_error.h"
#include "platform/path_text.h"
#include "platform/text_win.h"
#include "platform/update_user.h"

namespace talvek::platform {
namespace {

HANDLE native(const ownedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

ownedHandle owned(HANDLE handle) { return ownedHandle(reinterpret_cast<std::intptr_t>(handle)); }

// A token information class read into a buffer of the size the system asks for.
result<std::vector<char>> tokenInformation(HANDLE token, TOKEN_INFORMATION_CLASS kind) {
  DWORD size = 0;
  // This call is expected to fail; it only stores the needed size, and a size still 0 means a real
  // error.
  GetTokenInformation(token, kind, nullptr, 0, &size);
  if (size == 0) return fail(lastOSError());
  std::vector<char> buffer(size);
  if (!GetTokenInformation(token, kind, buffer.data(), size, &size)) return fail(lastOSError());
  return buffer;
}

result<std::string> tokenUserSID(HANDLE token) {
  auto user = tokenInformation(token, TokenUser);
  if (!user) return fail(user.error());
  wchar_t* text = nullptr;
  // The SID pointer leads into the buffer held by user, which must therefore outlive this call.
  // The system allocates the text, so it is released with LocalFree once converted.
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user->data())->User.Sid, &text)) {
    return fail(lastOSError());
  }
  std::string sid = utf8Text(text);
  LocalFree(text);
  return sid;
}

// A failed query counts as not elevated.
bool tokenElevated(HANDLE token) {
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  return GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// CreateProcessWithTokenW comes from advapi32 at run time, as older import libraries
// may lack it.
using createWithToken = BOOL(WINAPI*)(HANDLE, DWORD, LPCWSTR, LPWSTR, DWORD, LPVOID, LPCWSTR,
                                      LPSTARTUPINFOW, LPPROCESS_INFORMATION);

BOOL startWithToken(HANDLE token, const wchar_t* program, wchar_t* commandLine, DWORD flags,
                    void* environment, const wchar_t* folder, STARTUPINFOW* startup,
                    PROCESS_INFORMATION* started) {
  // GetModuleHandleW neither loads the library nor adds a reference, so there is nothing to free.
  HMODULE advapi = GetModuleHandleW(L"advapi32.dll");
  auto function = advapi ? reinterpret_cast<createWithToken>(reinterpret_cast<void*>(
                               GetProcAddress(advapi, "CreateProcessWithTokenW")))
                         : nullptr;
  if (!function) {
    // The caller reports the last error, so a missing function needs one of its own.
    SetLastError(ERROR_PROC_NOT_FOUND);
    return FALSE;
  }
  // The zero logon flags mean that the user's profile is not loaded.
  return function(token, 0, program, commandLine, flags, environment, folder, startup, started);
}

}  // namespace

result<updateUser> captureUpdateUser(const openedProcess& parent, std::string_view sid) {
  HANDLE opened;
  // The token is opened through the parent's existing handle, not its id, so it belongs to the
  // process that was opened earlier.
  if (!OpenProcessToken(native(parent.handle), TOKEN_DUPLICATE | TOKEN_QUERY, &opened)) {
    return fail(lastOSError());
  }
  ownedHandle token = owned(opened);
  auto user = tokenUserSID(native(token));
  if (!user) return fail(user.error());
  // The check comes before the token is exchanged, so a parent of another user fails with the
  // mismatch even when it is elevated.
  if (sid.empty() || *user != sid) {
    return fail("The original Windows user does not match the update plan.");
  }
  // Under UAC an elevated token is linked to the filtered token of the same logon, which is the
  // ordinary user wanted here.
  if (tokenElevated(native(token))) {
    TOKEN_LINKED_TOKEN linked = {};
    DWORD size = 0;
    if (!GetTokenInformation(native(token), TokenLinkedToken, &linked, sizeof linked, &size) ||
        !linked.LinkedToken) {
      return fail("The original user's ordinary Windows token could not be retained.");
    }
    token = owned(linked.LinkedToken);
  }
  HANDLE primary;
  // Starting a process takes a primary token, and a linked token may be an impersonation token, so
  // the duplicate asks for the primary type explicitly.
  if (!DuplicateTokenEx(native(token), TOKEN_ASSIGN_PRIMARY | TOKEN_DUPLICATE | TOKEN_QUERY,
                        nullptr, SecurityImpersonation, TokenPrimary, &primary)) {
    return fail(lastOSError());
  }
  updateUser retained;
  retained.token = owned(primary);
  return retained;
}

result<std::vector<std::string>> updateUserEnvironment(const updateUser& user) {
  void* block = nullptr;
  // FALSE keeps this process's own variables out of the block.
  if (!CreateEnvironmentBlock(&block, native(user.token), FALSE)) return fail(lastOSError());
  std::vector<std::string> entries;
  // Each entry ends with a zero and an empty entry ends the block. For "A=1" followed by "B=2" the
  // pointer moves by 4 characters each time and then stops at the final zero.
  for (const wchar_t* entry = static_cast<const wchar_t*>(block); *entry;) {
    std::wstring_view text(entry);
    entries.push_back(utf8Text(text));
    entry += text.size() + 1;
  }
  DestroyEnvironmentBlock(block);
  return entries;
}

result<childProcess> launchAsUpdateUser(const updateUser& user,
                                        const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment) {
  // The command line is kept in a string of its own because CreateProcess functions may write into
  // that buffer.
  std::wstring commandLine = wideText(windowsCommandLine(utf8FromPath(program), arguments));
  std::wstring block = environmentBlock(environment);
  std::wstring folder = program.parent_path().wstring();
  std::wstring desktop = L"winsta0\\default";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  startup.lpDesktop = desktop.data();
  // The environment block is wide text, which the system accepts only with
  // CREATE_UNICODE_ENVIRONMENT.
  constexpr DWORD flags = CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW;
  PROCESS_INFORMATION started = {};
  BOOL made =
      CreateProcessAsUserW(native(user.token), program.c_str(), commandLine.data(), nullptr,
                           nullptr, FALSE, flags, block.data(), folder.c_str(), &startup, &started);
  // The last error is read at once, before another call can replace it. Any other error is not
  // retried.
  if (!made && GetLastError() == ERROR_PRIVILEGE_NOT_HELD) {
    made = startWithToken(native(user.token), program.c_str(), commandLine.data(), flags,
                          block.data(), folder.c_str(), &startup, &started);
  }
  if (!made) return fail(lastOSError());
  CloseHandle(started.hThread);
  // Holding the creation handle keeps the process id from being reused, even if the program has
  // already ended, so the OpenProcess below reaches the same process.
  ownedHandle creation = owned(started.hProcess);
  // The handle handed on carries just the rights to wait, query and terminate.
  HANDLE waitable = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE,
                                FALSE, started.dwProcessId);
  if (!waitable) return fail(lastOSError());
  return childProcess::adopt(owned(waitable), started.dwProcessId);
}

}  // namespace talvek::platform
