#pragma once

#include <string>
#include <string_view>

namespace talvek {

// The Unicode simple lower-case mapping of a code point (one code point to one, without
// the language-specific rules): 'A' -> 'a', U+0130 -> 'i', U+00B5 stays U+00B5.
char32_t lowerCase(char32_t cp);

// The UTF-8 text with every code point mapped by lowerCase. Bytes that are not valid
// UTF-8 become U+FFFD, one for each offending byte.
std::string lowerCaseText(std::string_view text);

}  // namespace talvek
