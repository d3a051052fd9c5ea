/*
 * Converts between UTF-16 paths and UTF-8 text by handing both directions to shared text helpers.
 */
#include "platform/path_text.h"
#include "platform/text_win.h"

namespace talvek::platform {

std::string utf8FromPath(const std::filesystem::path& path) { return utf8Text(path.native()); }

std::filesystem::path pathFromUTF8(std::string_view text) { return wideText(text); }

}  // namespace talvek::platform
