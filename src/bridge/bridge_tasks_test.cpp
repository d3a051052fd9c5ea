#include "bridge/bridge_tasks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

namespace talvek {
namespace {

using namespace std::chrono_literals;

// Waits up to half a minute for a condition another thread makes true.
bool eventually(const std::function<bool()>& holds) {
  auto giveUp = std::chrono::steady_clock::now() + 30s;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > giveUp) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A count that tasks raise and wait on, with a bound on the wait.
class meeting {
 public:
  explicit meeting(int expected) : expected_(expected) {}
  bool arriveAndWait() {
    std::unique_lock lock(mu_);
    if (++arrived_ == expected_) all_.notify_all();
    return all_.wait_for(lock, 30s, [this] { return arrived_ >= expected_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable all_;
  int arrived_ = 0;
  const int expected_;
};

// Tasks that can only end together all run at once: none waits for a thread another
// task holds, however many there are and whether or not threads were idle before.
TEST(BridgeTasks, EveryTaskRunsAtOnceEvenWhenAllWait) {
  bridgeTasks tasks;
  for (int round : {1, 2}) {
    SCOPED_TRACE(round);
    constexpr int count = 24;
    meeting all(count);
    std::atomic<int> met{0};
    for (int i = 0; i < count; ++i) {
      ASSERT_TRUE(tasks.start([&](std::stop_token) {
        if (all.arriveAndWait()) ++met;
      }));
    }
    ASSERT_TRUE(eventually([&] { return tasks.idleThreads() == count; }));
    EXPECT_EQ(met, count);
  }
}

// A task that finds a thread waiting runs on it instead of a new one.
TEST(BridgeTasks, ReusesAWaitingThread) {
  bridgeTasks tasks;
  std::set<std::thread::id> threads;
  std::mutex mu;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(tasks.start([&](std::stop_token) {
      std::lock_guard lock(mu);
      threads.insert(std::this_thread::get_id());
    }));
    ASSERT_TRUE(eventually([&] { return tasks.idleThreads() == 1; }));
  }
  EXPECT_EQ(threads.size(), 1u);
}

// Threads left without work end; a later task still gets one.
TEST(BridgeTasks, IdleThreadsEndAndNewOnesFollow) {
  bridgeTasks tasks(20ms);
  std::atomic<int> ran{0};
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(tasks.start([&](std::stop_token) { ++ran; }));
  ASSERT_TRUE(eventually([&] { return ran == 3 && tasks.idleThreads() == 0; }));
  ASSERT_TRUE(tasks.start([&](std::stop_token) { ++ran; }));
  EXPECT_TRUE(eventually([&] { return ran == 4; }));
}

// Destroying the set asks the running tasks to stop and returns once they have ended.
TEST(BridgeTasks, DestroyingStopsWaitingTasksAndWaitsForThem) {
  auto tasks = std::make_unique<bridgeTasks>();
  auto never = std::make_shared<answerSlot<int>>();
  std::atomic<int> stopped{0};
  std::atomic<int> started{0};
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(tasks->start([&, never](std::stop_token stop) {
      ++started;
      if (!never->take(stop)) {
        std::this_thread::sleep_for(20ms);  // still ending when the set is destroyed
        ++stopped;
      }
    }));
  }
  ASSERT_TRUE(eventually([&] { return started == 3; }));
  tasks.reset();
  EXPECT_EQ(stopped, 3);
}

}  // namespace
}  // namespace talvek
