#pragma once

#include <filesystem>

#include "base/error.h"

namespace talvek::platform {

// The user's home folder: USERPROFILE on Windows, HOME on Linux.
result<std::filesystem::path> homeFolder();

// The per-user cache folder: LOCALAPPDATA on Windows; on Linux XDG_CACHE_HOME when it
// holds an absolute path, else .cache in the home folder.
result<std::filesystem::path> cacheFolder();

// The full path of the running program.
result<std::filesystem::path> executablePath();

}  // namespace talvek::platform
