#pragma once

#include <string_view>

#include "base/error.h"

namespace talvek {

// The order of release versions: two or three parts separated by full stops, each of 1
// to 5 ASCII digits (leading zeros allowed), a missing third part counting as 0.
// Returns 1 when the first is newer, -1 when it is older, 0 when they are equal, or
// "invalid version" when either text is not a version (the first is checked first).
result<int> compareVersion(std::string_view first, std::string_view second);

}  // namespace talvek
