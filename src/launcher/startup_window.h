#pragma once

#include <cstdint>

#include "app_window/frame.h"

namespace talvek {

struct windowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const windowSize&) const = default;
};

// The application window's first size: the primary work area's, but 1280 wide when the
// area is at least that wide or its right edge is not positive, and 840 high when it is
// at least that high or its bottom edge is not positive.
windowSize initialWindowSize(const frameRect& workArea);

}  // namespace talvek
