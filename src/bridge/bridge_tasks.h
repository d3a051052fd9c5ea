#pragma once

#include <condition_variable>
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

// The background tasks of the bridge, one thread each. Destroying the set asks every
// task to stop (see answerSlot) and waits for all of them.
class bridgeTasks {
 public:
  bridgeTasks() = default;
  bridgeTasks(const bridgeTasks&) = delete;
  bridgeTasks& operator=(const bridgeTasks&) = delete;
  ~bridgeTasks();

  // Runs work on a new thread; the failure to get one is an error value.
  status start(std::function<void(std::stop_token)> work);

 private:
  using taskList = std::list<std::jthread>;

  std::mutex mu_;
  taskList running_;
  std::vector<taskList::iterator> finished_;  // ended, not yet joined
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
