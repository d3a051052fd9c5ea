/*
 * Limits width and height independently: a 1920 by 728 area gives 1280 by 728.
 */
#include "launcher/startup_window.h"

namespace talvek {

windowSize initialWindowSize(const frameRect& workArea) {
  windowSize size{workArea.width(), workArea.height()};
  if (workArea.Right <= 0 || size.width >= 1280) size.width = 1280;
  if (workArea.Bottom <= 0 || size.height >= 840) size.height = 840;
  return size;
}

}  // namespace talvek
