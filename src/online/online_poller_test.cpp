#include "online/online_poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace talvek {
namespace {

using namespace std::chrono_literals;
using timePoint = std::chrono::steady_clock::time_point;

TEST(DuePoll, UpdatesEverySixHoursOtherwiseChecksEveryTwoMinutes) {
  struct tick {
    std::chrono::milliseconds sinceCheck, sinceUpdateCheck;
    pollAction want;
  };
  const std::vector<tick> cases = {
      {0s, 0s, pollAction::none},
      {119s, 119s, pollAction::none},
      {2min, 2min, pollAction::check},
      {2min, 6h - 1ms, pollAction::check},
      {1s, 6h, pollAction::checkWithUpdates},
      {6h, 6h, pollAction::checkWithUpdates},
  };
  timePoint now = timePoint() + 24h;
  for (const auto& c : cases) {
    EXPECT_EQ(duePoll(now, now - c.sinceCheck, now - c.sinceUpdateCheck, {}), c.want)
        << c.sinceCheck.count() << " " << c.sinceUpdateCheck.count();
  }
}

// A poller on a clock the test moves, ticking as fast as it can. The clock moves only
// once the poller has taken the time after its last check.
class PollerRun : public ::testing::Test {
 protected:
  void advance(std::chrono::milliseconds by) { offset += by.count(); }

  // Waits until the poller has made count checks and noted the time after the last one;
  // returns the checks.
  std::vector<bool> checksAfter(std::size_t count) {
    std::unique_lock lock(mu);
    EXPECT_TRUE(changed.wait_for(
        lock, 60s, [&] { return checks.size() >= count && reads > readsAtCheck[count - 1]; }));
    return checks;
  }

  std::atomic<std::int64_t> offset{0};
  std::mutex mu;
  std::condition_variable changed;
  std::vector<bool> checks;  // withUpdateCheck of each check, in order
  std::vector<int> readsAtCheck;
  int reads = 0;  // of the clock
  onlinePoller poller{[this](bool withUpdates) {
                        std::lock_guard lock(mu);
                        checks.push_back(withUpdates);
                        readsAtCheck.push_back(reads);
                      },
                      {.tick = 1ms},
                      [this] {
                        std::lock_guard lock(mu);
                        ++reads;
                        changed.notify_all();
                        return timePoint() + std::chrono::milliseconds(offset.load());
                      }};
};

TEST_F(PollerRun, StartsWithTheUpdateCheckThenFollowsTheSchedule) {
  ASSERT_TRUE(poller.start());
  EXPECT_EQ(checksAfter(1), std::vector<bool>{true});
  advance(2min);
  EXPECT_EQ(checksAfter(2), (std::vector<bool>{true, false}));
  advance(6h);
  EXPECT_EQ(checksAfter(3), (std::vector<bool>{true, false, true}));
  advance(2min);
  EXPECT_EQ(checksAfter(4), (std::vector<bool>{true, false, true, false}));
}

}  // namespace
}  // namespace talvek
