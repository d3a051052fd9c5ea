#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

inline constexpr const char* setupInvalidContext = "Invalid TALVEK POS setup";

// The version a TALVEK POS setup program installs ("6.6.0"), read from its version
// resources: `prefix` is the beginning of the program (the whole file when it is shorter
// than 2 MiB, never more), `size` the program's total length. Every language of the
// version resource must name this product and its setup, state one version without a
// fourth part in its fixed information and its version texts, and the prefix must
// carry the bytes "Inno Setup". Failures read "Invalid TALVEK POS setup: " and the
// cause. Pure: reads nothing but the prefix.
result<std::string> inspectSetupPrefix(std::string_view prefix, std::int64_t size);

}  // namespace talvek
