/*
 * Takes one snapshot of the processes, works out the tree from it, then opens, checks and
 * terminates the members one by one. The tree is complete before the first one ends, and one
 * handle serves the check, the termination and the wait, so all three concern the same process.
 */
#include <windows.h>
// tlhelp32.h needs the types of windows.h.
#include <tlhelp32.h>

#include <string>

#include "platform/text_win.h"
#include "platform/update_process_tree.h"

namespace talvek::platform {
namespace {

constexpr DWORD endLimitMilliseconds = 5000;

std::vector<processEntry> snapshot() {
  std::vector<processEntry> entries;
  HANDLE all = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  // With no entries the tree is the given process alone.
  if (all == INVALID_HANDLE_VALUE) return entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(all, &entry); more; more = Process32NextW(all, &entry)) {
    entries.push_back({entry.th32ProcessID, entry.th32ParentProcessID});
  }
  CloseHandle(all);
  return entries;
}

std::wstring imagePath(HANDLE process) {
  std::wstring path(32768, L'\0');
  DWORD size = static_cast<DWORD>(path.size());
  // size goes in as the capacity and comes back as the length without the zero; the empty path
  // given on failure counts as outside the root.
  if (!QueryFullProcessImageNameW(process, 0, path.data(), &size)) return {};
  path.resize(size);
  return path;
}

void stopOne(std::int64_t pid, const std::filesystem::path& root) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE,
                               FALSE, static_cast<DWORD>(pid));
  if (!process) return;
  if (imageInsideRoot(utf8Text(imagePath(process)), utf8Text(root.native())) &&
      TerminateProcess(process, 1)) {
    // TerminateProcess returns before the process is gone, hence the wait.
    WaitForSingleObject(process, endLimitMilliseconds);
  }
  CloseHandle(process);
}

}  // namespace

void stopUpdateProcessTree(std::int64_t pid, const std::filesystem::path& root) {
  for (std::int64_t id : processTree(pid, snapshot())) stopOne(id, root);
}

}  // namespace talvek::platform
