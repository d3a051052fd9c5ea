#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace talvek::platform {

// UTF-8 text of a path and back. Linux paths are bytes and pass unchanged; Windows
// paths are UTF-16 and are converted.
std::string utf8FromPath(const std::filesystem::path& path);
std::filesystem::path pathFromUTF8(std::string_view text);

}  // namespace talvek::platform
