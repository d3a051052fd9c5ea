#pragma once

#include <string>

#include "base/error.h"

namespace talvek {

// 16 bytes from the cryptographic random source as 32 lower-case hexadecimal digits,
// for tokens and temporary file names that must not be guessed.
result<std::string> newNonce();

}  // namespace talvek
