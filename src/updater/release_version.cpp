/*
 * Splits each version text at its full stops into three 32-bit numbers, then lets the first
 * unequal pair, most significant first, decide the order.
 */
#include "updater/release_version.h"

#include <array>
#include <cstdint>
#include <optional>

namespace talvek {
namespace {

constexpr std::size_t partDigits = 5;

using versionParts = std::array<std::uint32_t, 3>;

std::optional<versionParts> parseVersion(std::string_view text) {
  versionParts parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t stop = std::min(text.find('.', start), text.size());
    const std::string_view part = text.substr(start, stop - start);
    // The count is tested before the store below, so a fourth part is refused rather than written
    // past the array. Five digits keep value at most 99999, so it can't overflow.
    if (count == parts.size() || part.empty() || part.size() > partDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    parts[count++] = value;
    if (stop == text.size()) break;
    // After a trailing full stop, as in "6.7.", start equals text.size(), and the next pass
    // refuses the empty part.
    start = stop + 1;
  }
  if (count < 2) return std::nullopt;
  return parts;
}

}  // namespace

result<int> compareVersion(std::string_view first, std::string_view second) {
  const auto a = parseVersion(first);
  if (!a) return fail("invalid version");
  const auto b = parseVersion(second);
  if (!b) return fail("invalid version");
  for (std::size_t i = 0; i < a->size(); ++i) {
    if ((*a)[i] != (*b)[i]) return (*a)[i] > (*b)[i] ? 1 : -1;
  }
  return 0;
}

}  // namespace talvek
