#include <windows.h>

#include <cstdint>

#include "platform/local_clock.h"

namespace talvek::platform {
namespace {

// FILETIME counts 100-nanosecond ticks since 1601-01-01 UTC.
constexpr std::int64_t ticksPerSecond = 10'000'000;
constexpr std::int64_t secondsFrom1601To1970 = 11'644'473'600;

std::int64_t ticksOf(const FILETIME& f) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) |
                                   f.dwLowDateTime);
}

}  // namespace

// The rules of the current time zone for the year of t, so that past years use their
// own daylight saving dates.
std::chrono::seconds localUTCOffset(std::chrono::system_clock::time_point t) {
  const std::int64_t unixSeconds =
      std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count();
  const std::int64_t ticks = (unixSeconds + secondsFrom1601To1970) * ticksPerSecond;
  if (ticks < 0) return std::chrono::seconds::zero();
  const FILETIME utcFile{static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
  DYNAMIC_TIME_ZONE_INFORMATION current{};
  TIME_ZONE_INFORMATION zone{};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  FILETIME localFile{};
  if (GetDynamicTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID ||
      !FileTimeToSystemTime(&utcFile, &utc) ||
      !GetTimeZoneInformationForYear(utc.wYear, &current, &zone)) {
    return std::chrono::seconds::zero();
  }
  if (current.DynamicDaylightTimeDisabled) {
    zone.StandardDate = SYSTEMTIME{};  // the user turned daylight saving off
    zone.DaylightDate = SYSTEMTIME{};
  }
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local) ||
      !SystemTimeToFileTime(&local, &localFile)) {
    return std::chrono::seconds::zero();
  }
  return std::chrono::seconds((ticksOf(localFile) - ticks) / ticksPerSecond);
}

}  // namespace talvek::platform
