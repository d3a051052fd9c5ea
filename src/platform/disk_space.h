#pragma once

#include <cstdint>
#include <filesystem>

#include "base/error.h"

namespace talvek::platform {

// Bytes the calling user may still use on the volume that holds path (an existing
// folder), which can be fewer than the free bytes when quotas or reserved blocks apply.
result<std::uint64_t> availableBytes(const std::filesystem::path& path);

}  // namespace talvek::platform
