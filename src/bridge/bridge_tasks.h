#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <utility>
#include <vector>

#include "base/error.h"

namespace talvek {

// The background tasks of the bridge. Every task gets a thread of its own at once, so a
// task that waits (for the engine, a printer or a dialog) never holds back another; the
// threads are kept for later tasks, because starting one costs more than a short task.
// A thread left without work for idleLimit ends. Destroying the set asks every task to
// stop (see answerSlot), runs the tasks not yet begun with the stop already asked, and
// waits for all of them.
class bridgeTasks {
 public:
  explicit bridgeTasks(std::chrono::milliseconds idleLimit = std::chrono::seconds(30))
      : idleLimit_(idleLimit) {}
  bridgeTasks(const bridgeTasks&) = delete;
  bridgeTasks& operator=(const bridgeTasks&) = delete;
  ~bridgeTasks();

  // Runs work on a thread of its own; the failure to get one, or a set that is being
  // destroyed, is an error value.
  status start(std::function<void(std::stop_token)> work);

  // How many threads wait for work now.
  std::size_t idleThreads();

 private:
  using work = std::function<void(std::stop_token)>;
  using threadList = std::list<std::thread>;

  void serve(threadList::iterator self);

  const std::chrono::milliseconds idleLimit_;
  std::stop_source stop_;
  std::mutex mu_;
  std::condition_variable wake_;
  std::deque<work> queued_;
  std::size_t idle_ = 0;  // threads waiting for work
  bool ending_ = false;
  threadList threads_;
  std::vector<threadList::iterator> finished_;  // ended, not yet joined
};

// A one-slot channel: one thread puts one value, another waits for it.
template <class T>
class answerSlot {
 public:
  void put(T value) {
    {
      std::lock_guard lock(mu_);
      value_ = std::move(value);
    }
    filled_.notify_all();
  }

  // The value once it is there; nothing when stop is requested first.
  std::optional<T> take(std::stop_token stop) {
    std::unique_lock lock(mu_);
    if (!filled_.wait(lock, stop, [this] { return value_.has_value(); })) return std::nullopt;
    return std::move(value_);
  }

 private:
  std::mutex mu_;
  std::condition_variable_any filled_;
  std::optional<T> value_;
};

}  // namespace talvek
