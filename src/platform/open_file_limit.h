#pragma once

#include <cstdint>
#include <optional>

namespace talvek::platform {

// Linux: raises this process's soft limit on open files (RLIMIT_NOFILE) to its hard
// limit; children inherit it. Windows has no such limit on handles: nothing to do.
void raiseOpenFileLimit();

// How many files this process may have open at once; nothing when there is no limit.
std::optional<std::uint64_t> openFileLimit();

}  // namespace talvek::platform
