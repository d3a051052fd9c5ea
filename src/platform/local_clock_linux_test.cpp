/*
 * Checks offsets and formatted text against fixed instants under several TZ rules. The fixture
 * saves the process's TZ, each case sets its own, and the teardown restores the first.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <optional>
#include <string>

#include "platform/local_clock.h"

namespace talvek::platform {
namespace {

using namespace std::chrono;

// Runs each test under its own TZ rule and puts the process's zone back afterwards.
class LocalClock : public ::testing::Test {
 protected:
  void SetUp() override {
    // An unset TZ leaves this empty, so the teardown can tell it from a set one and unset it
    // again.
    if (const char* zone = getenv("TZ")) saved_ = zone;
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  static void useZone(const char* rule) {
    setenv("TZ", rule, 1);
    // localtime_r is not required to reread TZ, so the change is applied here.
    tzset();
  }

 private:
  std::optional<std::string> saved_;
};

const system_clock::time_point january =
    system_clock::from_time_t(1736942400);                                    // 2025-01-15 12:00Z
const system_clock::time_point july = system_clock::from_time_t(1752580800);  // 2025-07-15 12:00Z

TEST_F(LocalClock, FollowsTheZoneAndItsDaylightSaving) {
  struct zoneCase {
    const char* rule;
    system_clock::time_point at;
    seconds offset;
    const char* text;
  };
  // In a TZ rule the sign is reversed: "IST-5:30" lies 5:30 east of UTC, so 12:00Z reads 17:30.
  // "M3.5.0" is the last Sunday in March, so the CET rule gives one hour in January and two in
  // July.
  const zoneCase cases[] = {
      {"UTC0", january, 0s, "2025-01-15T12:00:00Z"},
      {"IST-5:30", january, 5h + 30min, "2025-01-15T17:30:00+05:30"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", january, 1h, "2025-01-15T13:00:00+01:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", july, 2h, "2025-07-15T14:00:00+02:00"},
      {"EST5EDT,M3.2.0,M11.1.0", january, -5h, "2025-01-15T07:00:00-05:00"},
      {"EST5EDT,M3.2.0,M11.1.0", july, -4h, "2025-07-15T08:00:00-04:00"},
  };
  for (const auto& c : cases) {
    useZone(c.rule);
    EXPECT_EQ(localUTCOffset(c.at), c.offset) << c.rule;
    EXPECT_EQ(localRFC3339(c.at), c.text) << c.rule;
  }
}

}  // namespace
}  // namespace talvek::platform
