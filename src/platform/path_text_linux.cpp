/*
 * Copies the bytes of a path into text and back, without checking for valid UTF-8.
 */
#include "platform/path_text.h"

namespace talvek::platform {

std::string utf8FromPath(const std::filesystem::path& path) { return path.native(); }

std::filesystem::path pathFromUTF8(std::string_view text) { return std::string(text); }

}  // namespace talvek::platform
