/*
 * Swaps the files with one ReplaceFileW call; an empty backup path is passed as null, which
 * requests no backup, and failure returns the system's error.
 */
#include <windows.h>

#include "platform/os_error.h"
#include "platform/update_replace_file.h"

namespace talvek::platform {

status updateReplaceFile(const std::filesystem::path& replaced,
                         const std::filesystem::path& replacement,
                         const std::filesystem::path& backup) {
  if (!ReplaceFileW(replaced.c_str(), replacement.c_str(),
                    backup.empty() ? nullptr : backup.c_str(), 0, nullptr, nullptr)) {
    return fail(lastOSError());
  }
  return {};
}

}  // namespace talvek::platform
