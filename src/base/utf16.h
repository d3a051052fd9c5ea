#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace talvek {

// Text is UTF-8 in std::string everywhere; the operating system's UTF-16 strings
// are std::u16string (on Windows, reinterpret the data as wchar_t).
//
// Invalid UTF-8 decodes one U+FFFD per offending byte; an unpaired surrogate in
// UTF-16 decodes to U+FFFD.

// UTF-16 for a Win32 call; every NUL is replaced by U+FFFD first, so this never fails.
std::u16string nativeUTF16(std::string_view text);

// UTF-16 of the text, or nothing when the text holds a NUL character.
std::optional<std::u16string> wide(std::string_view text);

// The text of a NUL-terminated UTF-16 string, read up to its first zero unit but at
// most 32768 units; empty for a null pointer.
std::string utf16String(const char16_t* units);

// A program's arguments after its own name (argv[1] on), as UTF-8; on Windows pass
// wmain's argv reinterpreted as char16_t.
std::vector<std::string> utf16Arguments(int argc, const char16_t* const* argv);

// UTF-8 of a UTF-16 sequence of known length.
std::string utf8FromUTF16(std::u16string_view units);

inline constexpr std::size_t utf16StringLimit = 32768;

// Appends the UTF-8 form of a code point.
void appendUTF8(std::string& out, char32_t cp);

// Decodes the code point at text[i] and advances i past it; a malformed, overlong or
// surrogate sequence yields U+FFFD and advances one byte only.
char32_t decodeUTF8(std::string_view text, std::size_t& i);

}  // namespace talvek
