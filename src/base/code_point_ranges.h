#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

namespace talvek {

// A table of code point mappings: first..last map to cp + delta; with step 2 only every
// other one does (first, first + 2, ...), the ones between map to themselves.
struct codePointRange {
  char32_t first;
  char32_t last;
  std::int32_t delta;
  std::uint8_t step;
};

// The code point as the table maps it (sorted by first, not overlapping); itself when no
// range holds it.
inline char32_t mapCodePoint(std::span<const codePointRange> ranges, char32_t cp) {
  auto range = std::lower_bound(ranges.begin(), ranges.end(), cp,
                                [](const codePointRange& r, char32_t c) { return r.last < c; });
  if (range == ranges.end() || cp < range->first) return cp;
  if (range->step == 2 && (cp - range->first) % 2 != 0) return cp;
  return static_cast<char32_t>(static_cast<std::int32_t>(cp) + range->delta);
}

}  // namespace talvek
