/*
 * Does nothing and reports no limit, so shared callers need no platform check.
 */
#include "platform/open_file_limit.h"

namespace talvek::platform {

void raiseOpenFileLimit() {}

std::optional<std::uint64_t> openFileLimit() { return std::nullopt; }

}  // namespace talvek::platform
