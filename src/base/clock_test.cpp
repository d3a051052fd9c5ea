/*
 * Checks unixMillis and formatRFC3339 against fixed instants given as Unix seconds plus a
 * microsecond part. Expected texts are literals and the offset is passed in, so no result depends
 * on the time zone of the machine running the tests.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

using namespace std::chrono;

// The sum is cast because the tick length of system_clock is left to the standard library.
system_clock::time_point unixTime(std::int64_t unixSeconds, microseconds extra = {}) {
  return system_clock::time_point(
      duration_cast<system_clock::duration>(seconds(unixSeconds) + extra));
}

TEST(Clock, UnixMillisRoundsDown) {
  EXPECT_EQ(unixMillis(unixTime(0)), 0);
  EXPECT_EQ(unixMillis(unixTime(0, -1000us)), -1);
  // Half a millisecond before the epoch tells rounding down from truncating toward zero, which
  // would give 0.
  EXPECT_EQ(unixMillis(unixTime(0, -500us)), -1);
  EXPECT_EQ(unixMillis(unixTime(1740834309, 123999us)), 1740834309123);
}

TEST(Clock, FormatRFC3339WithExplicitOffset) {
  struct formatCase {
    std::int64_t unixSeconds;
    microseconds extra;
    seconds offset;
    const char* want;
  };
  // The last row's offset of -30 seconds is under a minute and is written +00:00, not -00:00 or Z.
  const formatCase cases[] = {
      {1740834309, 0us, 1h, "2025-03-01T14:05:09+01:00"},
      {1740834309, 999999us, 0s, "2025-03-01T13:05:09Z"},  // fraction dropped, not rounded
      {1740834309, 0us, -(5h + 30min), "2025-03-01T07:35:09-05:30"},
      {1740834309, 0us, 5h + 45min, "2025-03-01T18:50:09+05:45"},
      {1709249400, 0us, 1h, "2024-03-01T00:30:00+01:00"},  // past a leap day
      {1709249400, 0us, -12h, "2024-02-29T11:30:00-12:00"},
      {951825600, 0us, 14h, "2000-03-01T02:00:00+14:00"},
      {-2203894800, 0us, 1h, "1900-03-01T00:00:00+01:00"},  // 1900 had no 29 February
      {-14182940, 0us, -5h, "1969-07-20T15:17:40-05:00"},
      {0, -500000us, 0s, "1969-12-31T23:59:59Z"},
      {0, 0us, -8h, "1969-12-31T16:00:00-08:00"},
      {0, 0us, 53min + 28s, "1970-01-01T00:53:28+00:53"},  // offset seconds move the clock only
      {0, 0us, 30s, "1970-01-01T00:00:30+00:00"},
      {0, 0us, -30s, "1969-12-31T23:59:30+00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatRFC3339(unixTime(c.unixSeconds, c.extra), c.offset), c.want)
        << c.unixSeconds << " at " << c.offset.count();
  }
}

}  // namespace
}  // namespace talvek
