#pragma once

#include <string_view>

namespace talvek {

// Unicode simple case folding (the one-to-one C and S mappings of the Unicode
// case folding data): the code point that stands for every case variant of cp.
char32_t foldCase(char32_t cp);

// The two UTF-8 texts are equal when compared code point by code point after simple
// case folding. Bytes that are not valid UTF-8 only match the same bytes.
bool equalFold(std::string_view a, std::string_view b);

}  // namespace talvek
