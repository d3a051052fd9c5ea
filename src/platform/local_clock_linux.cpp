/*
 * Gets the UTC offset from the C library's time zone rules.
 */
#include <time.h>

#include "platform/local_clock.h"

namespace talvek::platform {

std::chrono::seconds localUTCOffset(std::chrono::system_clock::time_point t) {
  // Floor also rounds times before 1970 down: -0.5 s becomes -1, not 0.
  const time_t seconds = std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  struct tm local {};
  if (localtime_r(&seconds, &local) == nullptr) return std::chrono::seconds::zero();
  return std::chrono::seconds(local.tm_gmtoff);
}

}  // namespace talvek::platform
