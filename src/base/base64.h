#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Base64 of RFC 4648 in the two forms this system exchanges.
//
// Standard (section 4): alphabet with `+` and `/`, padding with `=` required, nothing
// but alphabet characters and the final padding accepted.
//
// Raw URL-safe (section 5, unpadded): alphabet with `-` and `_`; `=`, `+` and `/` are
// refused; carriage returns and line feeds anywhere in the text are skipped.
//
// Both decoders accept non-zero bits left over in the last quantum and run in one
// pass over the text. A refusal reads "illegal base64 data at input byte N", N being
// the zero-based offset of the offending character in the text.

std::string base64StdEncode(std::string_view bytes);
result<std::string> base64StdDecode(std::string_view text);

std::string base64RawURLEncode(std::string_view bytes);
result<std::string> base64RawURLDecode(std::string_view text);

}  // namespace talvek
