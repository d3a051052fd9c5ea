/*
 * Converts between UTF-8 and UTF-16 one code point at a time, replacing malformed input rather
 * than failing. Towards UTF-16, decodeUTF8 moves the caller's index and appendUTF16 writes one or
 * two units; the way back joins surrogate pairs and writes through appendUTF8. The pointer-based
 * readers first find the length and then use the same conversion.
 */
#include "base/utf16.h"

#include <cstdint>

namespace talvek {
namespace {

constexpr char32_t replacement = 0xFFFD;

}  // namespace

// The index must be below text.size(), since the first byte is read unchecked. It advances by at
// least one on every path, so a loop over the text ends.
char32_t decodeUTF8(std::string_view text, std::size_t& i) {
  auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[k]); };
  std::uint8_t b0 = byte(i);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  std::size_t length;
  char32_t cp;
  // The smallest code point that needs this many bytes; anything lower is an overlong form.
  char32_t minimum;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, cp = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, cp = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, cp = b0 & 0x07, minimum = 0x10000;
  } else {
    // A continuation byte without a lead, or a byte from 0xF8 up, cannot start a sequence.
    ++i;
    return replacement;
  }
  if (i + length > text.size()) {
    ++i;
    return replacement;
  }
  for (std::size_t k = 1; k < length; ++k) {
    std::uint8_t b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return replacement;
    }
    // Each continuation byte adds six bits: E2 82 AC starts with 2, becomes 0x82 and ends as
    // 0x20AC, the euro sign.
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++i;
    return replacement;
  }
  i += length;
  return cp;
}

namespace {

void appendUTF16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out.push_back(static_cast<char16_t>(cp));
  } else {
    // For U+1F600 the remainder is 0xF600; its upper ten bits, 0x3D, give 0xD83D and its lower
    // ten, 0x200, give 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

std::u16string toUTF16(std::string_view text) {
  std::u16string out;
  // Enough for any input, as no UTF-8 sequence yields more units than it has bytes.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = decodeUTF8(text, i);
    appendUTF16(out, cp == 0 ? replacement : cp);
  }
  return out;
}

}  // namespace

// Encodes the value as given, without a check for surrogates or for the upper bound; the
// conversion below replaces unpaired surrogates before calling it.
void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::u16string nativeUTF16(std::string_view text) { return toUTF16(text); }

std::optional<std::u16string> wide(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return toUTF16(text);
}

std::string utf8FromUTF16(std::u16string_view units) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      appendUTF8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      // Skips the low surrogate, which was consumed with the high one.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      appendUTF8(out, replacement);
    } else {
      appendUTF8(out, u);
    }
  }
  return out;
}

std::string utf16String(const char16_t* units) {
  if (units == nullptr) return {};
  std::size_t n = 0;
  while (n < utf16StringLimit && units[n] != 0) ++n;
  // A surrogate pair split by the limit leaves its high half last, which becomes U+FFFD.
  return utf8FromUTF16(std::u16string_view(units, n));
}

std::vector<std::string> utf16Arguments(int argc, const char16_t* const* argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(utf16String(argv[i]));
  return args;
}

}  // namespace talvek
