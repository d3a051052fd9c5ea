#pragma once

#include <optional>
#include <string_view>

#include "platform/url_parts.h"

namespace talvek::platform {

// The system's URL parser (url_parts_linux.cpp, url_parts_win.cpp), given a text that
// parseURL has checked: the parts, or nothing when it refuses the text.
std::optional<urlParts> parseURLWithSystem(std::string_view text);

}  // namespace talvek::platform
