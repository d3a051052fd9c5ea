#include "base/trim_space.h"

#include <array>

namespace talvek {
namespace {

// The UTF-8 forms of the white space code points above U+007F.
constexpr std::array<std::string_view, 19> wideSpaces = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003",
    "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

bool asciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the white space at the front (or back) of text, 0 when there is none.
std::size_t spaceAt(std::string_view text, bool front) {
  if (text.empty()) return 0;
  if (asciiSpace(front ? text.front() : text.back())) return 1;
  auto matches = [&](std::string_view space) {
    return front ? text.starts_with(space) : text.ends_with(space);
  };
  for (auto space : wideSpaces)
    if (matches(space)) return space.size();
  return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
  while (std::size_t n = spaceAt(text, true)) text.remove_prefix(n);
  while (std::size_t n = spaceAt(text, false)) text.remove_suffix(n);
  return text;
}

}  // namespace talvek
