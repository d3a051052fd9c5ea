#pragma once

#include <filesystem>

#include "base/error.h"

namespace talvek::platform {

// Puts the replacement file in the place of the replaced one (which must exist), and
// when backup is not empty keeps the replaced file under that name, replacing a file
// there. Windows: ReplaceFileW without flags. Linux: the replaced file is first linked
// (or, where the file system has no hard links, copied) to the backup name and then the
// replacement is renamed over it, so the backup and the replaced name are never both
// missing; the folders are flushed afterwards. Errors are the system's.
status updateReplaceFile(const std::filesystem::path& replaced,
                         const std::filesystem::path& replacement,
                         const std::filesystem::path& backup);

}  // namespace talvek::platform
