#pragma once

// Text for and from Win32 calls (wchar_t is a UTF-16 unit with mingw).

#include <string>
#include <string_view>
#include <vector>

#include "base/utf16.h"

namespace talvek::platform {

inline std::wstring wideText(std::string_view utf8) {
  std::u16string units = nativeUTF16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline const wchar_t* wideData(const std::u16string& units) {
  return reinterpret_cast<const wchar_t*>(units.c_str());
}

inline std::string utf8Text(std::wstring_view units) {
  return utf8FromUTF16(
      std::u16string_view(reinterpret_cast<const char16_t*>(units.data()), units.size()));
}

// A Unicode environment block: each "NAME=value" ends with a zero, and the block with
// one more.
inline std::wstring environmentBlock(const std::vector<std::string>& entries) {
  std::wstring block;
  for (const auto& entry : entries) {
    block += wideText(entry);
    block += L'\0';
  }
  if (entries.empty()) block += L'\0';
  block += L'\0';
  return block;
}

}  // namespace talvek::platform
