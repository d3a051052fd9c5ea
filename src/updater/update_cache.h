#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// The name of an install root's update cache folder: the first 16 bytes of the SHA-256
// of the root's absolute path, lexically cleaned and lower-cased, as 32 lower-case
// hexadecimal digits. Roots that differ only in letter case or in redundant separators
// share it.
std::string updateCacheIdentity(const std::filesystem::path& absoluteRoot);

// The update cache folder of the install root (not created here). With an update cache
// binding (the process's --update-cache, as given) that folder, made absolute, when it ends in
// "TALVEK POS", "updates" and this root's identity (exact letter case) and passes
// updateSafeDirectory; a binding with other names gives "Invalid update cache
// binding.". Without a binding: the per-user cache folder (LOCALAPPDATA on Windows,
// XDG_CACHE_HOME or ~/.cache on Linux), then "TALVEK POS", "updates" and the identity.
// The install root itself must pass updateSafeDirectory.
result<std::filesystem::path> updateCache(const std::filesystem::path& installRoot,
                                          std::string_view binding);

}  // namespace talvek
