#pragma once

// A one-use latch for tests that start threads. std::latch is not used: libstdc++ 12 waits
// on it through a shared pool of condition variables where the system has no futex (the
// Windows targets), and a wake-up can be lost there, leaving the test waiting for ever.

#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace talvek {

class testLatch {
 public:
  explicit testLatch(std::ptrdiff_t count) : count_(count) {}

  void count_down() {
    std::lock_guard lock(mu_);
    if (count_ > 0 && --count_ == 0) reached_.notify_all();
  }

  void wait() {
    std::unique_lock lock(mu_);
    reached_.wait(lock, [this] { return count_ == 0; });
  }

  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  std::mutex mu_;
  std::condition_variable reached_;
  std::ptrdiff_t count_;
};

}  // namespace talvek
