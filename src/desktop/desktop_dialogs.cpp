/*
 * Cuts a suggested name down to its last path element, then rebuilds it character by character
 * while counting UTF-16 units.
 */
#include "desktop/desktop_dialogs.h"

#include "base/utf16.h"

namespace talvek {

std::string saveDialogStartName(std::string_view suggestedName) {
  std::string_view name = suggestedName;
  // Setting bit 0x20 folds ASCII letters to lower case: 'C' (0x43) becomes 'c' (0x63).
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z'))
    name.remove_prefix(2);
  auto separator = [](char c) { return c == '/' || c == '\\'; };
  while (!name.empty() && separator(name.back())) name.remove_suffix(1);
  if (auto last = name.find_last_of("/\\"); last != std::string_view::npos)
    name.remove_prefix(last + 1);
  if (name == "." || name == "..") return {};

  constexpr char32_t replacement = 0xFFFD;
  std::string start;
  std::size_t units = 0;
  // decodeUTF8 moves i past each character, so the loop has no step.
  for (std::size_t i = 0; i < name.size();) {
    char32_t cp = decodeUTF8(name, i);
    if (cp == 0) cp = replacement;
    units += cp >= 0x10000 ? 2 : 1;
    if (units >= utf16StringLimit) break;  // the terminating NUL needs the last unit
    appendUTF8(start, cp);
  }
  return start;
}

}  // namespace talvek
