#pragma once

#include <string_view>

namespace talvek {

// The text without the white space at its ends: the ASCII white space characters and
// the other Unicode White_Space code points (U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
std::string_view trimSpace(std::string_view text);

}  // namespace talvek
