#pragma once

#include <cstdint>
#include <optional>

namespace talvek::platform {

// The real uid of a process, from the "Uid:" line of /proc/PID/status (which every user
// may read); nothing when the process is gone.
std::optional<std::uint32_t> processRealUser(std::uint32_t id);

}  // namespace talvek::platform
