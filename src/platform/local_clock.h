#pragma once

#include <chrono>
#include <string>

namespace talvek::platform {

// The offset of the machine's local time from UTC at t, daylight saving included;
// zero when the system cannot tell.
std::chrono::seconds localUTCOffset(std::chrono::system_clock::time_point t);

// formatRFC3339 with the local offset at t.
std::string localRFC3339(std::chrono::system_clock::time_point t);

}  // namespace talvek::platform
