/*
 * Opens a path entry by its full path for attribute reading and wraps the handle in a file; the
 * parent is not used.
 */
#include <windows.h>

#include "platform/os_error.h"
#include "platform/path_hold.h"

namespace talvek::platform {

result<file> holdPathEntry(const std::filesystem::path& path, const file*) {
  constexpr DWORD readAttributes = 0x80;
  // CreateFileW opens a folder only with backup semantics.
  constexpr DWORD linkItselfAndFolders = FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS;
  HANDLE handle = CreateFileW(path.c_str(), readAttributes, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              linkItselfAndFolders, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return fail(lastOSError());
  return file(ownedHandle(reinterpret_cast<std::intptr_t>(handle)));
}

}  // namespace talvek::platform
