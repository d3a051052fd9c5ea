#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace talvek {

// Milliseconds since 1970-01-01T00:00:00Z, rounded down (negative before 1970).
std::int64_t unixMillis(std::chrono::system_clock::time_point t);

std::int64_t nowUnixMillis();

// RFC 3339 text of t in whole seconds at the given offset from UTC, like Go's
// time.RFC3339: "2025-03-01T14:05:09+01:00", "...-05:30", or "...Z" for a zero offset.
// Seconds of an offset are not written (but they do move the clock time).
std::string formatRFC3339(std::chrono::system_clock::time_point t, std::chrono::seconds utcOffset);

}  // namespace talvek
