/*
 * Turns system clock times into Unix milliseconds and into RFC 3339 text in whole seconds.
 */
#include "base/clock.h"

#include <cstdio>
#include <cstdlib>

namespace talvek {

std::int64_t unixMillis(std::chrono::system_clock::time_point t) {
  // Rounds down before 1970 too: half a millisecond before the epoch gives -1, not 0.
  return std::chrono::floor<std::chrono::milliseconds>(t.time_since_epoch()).count();
}

std::int64_t nowUnixMillis() { return unixMillis(std::chrono::system_clock::now()); }

std::string formatRFC3339(std::chrono::system_clock::time_point t, std::chrono::seconds utcOffset) {
  using namespace std::chrono;
  // Shifting before the split lets the date roll over: 23:30 at offset 3600 s prints as 00:30 the
  // next day.
  const sys_seconds local = floor<seconds>(t) + utcOffset;
  const sys_days day = floor<days>(local);
  const year_month_day date{day};
  const hh_mm_ss clock{local - day};
  char text[48];
  int length = std::snprintf(
      text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(date.year()),
      static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
      static_cast<int>(clock.hours().count()), static_cast<int>(clock.minutes().count()),
      static_cast<int>(clock.seconds().count()));
  // Copied out here because text is reused for the offset below.
  std::string out(text, static_cast<std::size_t>(length));
  if (utcOffset == seconds::zero()) return out + "Z";
  // Whole minutes, truncated toward zero; the sign follows them.
  const long long minutes = utcOffset.count() / 60;
  // An offset of -12600 s is -210 minutes and prints "-03:30"; -30 s truncates to 0 and prints
  // "+00:00".
  std::snprintf(text, sizeof text, "%c%02lld:%02lld", minutes < 0 ? '-' : '+',
                std::llabs(minutes) / 60, std::llabs(minutes) % 60);
  return out + text;
}

}  // namespace talvek
