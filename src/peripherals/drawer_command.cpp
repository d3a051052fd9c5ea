/*
 * Converts drawer commands to raw bytes, either from hexadecimal text or from three pulse values.
 * Decoding is all or nothing: one bad character or a leftover digit discards the bytes gathered so
 * far.
 */
#include "peripherals/drawer_command.h"

#include "base/utf16.h"

namespace talvek {
namespace {

// Unicode's White_Space characters.
bool isWhiteSpace(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

int hexValue(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

}  // namespace

std::optional<std::string> decodeDrawerCommand(std::string_view text) {
  std::string bytes;
  // The first digit of an unfinished pair, or -1. White space leaves it alone, so "1 b" still
  // gives 1 << 4 | 11 = 0x1b.
  int high = -1;
  // No increment here: decodeUTF8 moves i past the character it reads.
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = decodeUTF8(text, i);
    if (isWhiteSpace(c)) continue;
    int digit = hexValue(c);
    if (digit < 0) return std::nullopt;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) return std::nullopt;
  return bytes;
}

std::string defaultDrawerPulse(int pin, int on, int off) {
  // The braced list fixes the length at five, so a zero pin stays in the string as a byte.
  return {'\x1b', 'p', static_cast<char>(pin & 0xff), static_cast<char>(on & 0xff),
          static_cast<char>(off & 0xff)};
}

}  // namespace talvek
