#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace talvek {

// The bytes of a drawer command written as hexadecimal digits (either letter case),
// white space anywhere ignored; nothing for an odd number of digits or any other
// character.
std::optional<std::string> decodeDrawerCommand(std::string_view text);

// ESC p m t1 t2: a pulse of on × 2 ms, then off × 2 ms, on drawer pin m; each value
// contributes its low 8 bits.
std::string defaultDrawerPulse(int pin, int on, int off);

}  // namespace talvek
