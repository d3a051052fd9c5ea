/*
 * Opens a process by id, finds the id of the parent, tells whether this process is elevated and
 * waits for an opened process to end. The handle that updateProcessImage opens travels in
 * openedProcess, and waitForProcessEnd waits on that same handle rather than on the id, so a
 * reused id cannot redirect the wait. The two plain queries, parent and elevation, fold failure
 * into their ordinary answers, 0 and false, while the other two functions return the system error.
 */
#include <windows.h>
// The process snapshot needs windows.h first.
#include <tlhelp32.h>

#include <algorithm>
#include <string>

#include "platform/os_error.h"
#include "platform/update_process.h"

namespace talvek::platform {
namespace {

HANDLE native(const ownedHandle& handle) { return reinterpret_cast<HANDLE>(handle.get()); }

}  // namespace

result<openedProcess> updateProcessImage(std::uint32_t id) {
  HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (!opened) return fail(lastOSError());
  openedProcess process;
  process.handle = ownedHandle(reinterpret_cast<std::intptr_t>(opened));
  process.id = id;
  // 32768 characters hold the longest extended path with its terminator. The size goes in as the
  // capacity and comes back as the length without the terminator.
  std::wstring image(32768, L'\0');
  DWORD size = static_cast<DWORD>(image.size());
  if (!QueryFullProcessImageNameW(opened, 0, image.data(), &size)) return fail(lastOSError());
  image.resize(size);
  process.image = std::filesystem::path(image);
  return process;
}

std::uint32_t updateParentPID() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  ownedHandle held(reinterpret_cast<std::intptr_t>(snapshot));
  DWORD self = GetCurrentProcessId();
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the structure size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == self) return entry.th32ParentProcessID;
  }
  return 0;
}

bool updateProcessElevated() {
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  ownedHandle held(reinterpret_cast<std::intptr_t>(token));
  TOKEN_ELEVATION elevation = {};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
    return false;
  }
  return elevation.TokenIsElevated != 0;
}

result<bool> waitForProcessEnd(const openedProcess& process, std::chrono::milliseconds limit) {
  // INFINITE itself would wait forever, so the limit stops one below it; a negative limit such as
  // -5 becomes 0, which only polls.
  DWORD milliseconds = static_cast<DWORD>(std::clamp<long long>(limit.count(), 0, INFINITE - 1));
  DWORD waited = WaitForSingleObject(native(process.handle), milliseconds);
  if (waited == WAIT_OBJECT_0) return true;
  if (waited == WAIT_TIMEOUT) return false;
  return fail(lastOSError());
}

}  // namespace talvek::platform
