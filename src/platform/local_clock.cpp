/*
 * Formats a time with the UTC offset valid at that same time.
 */
#include "platform/local_clock.h"

#include "base/clock.h"

namespace talvek::platform {

std::string localRFC3339(std::chrono::system_clock::time_point t) {
  return formatRFC3339(t, localUTCOffset(t));
}

}  // namespace talvek::platform
