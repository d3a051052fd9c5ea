#pragma once

// Test support (header only, not in the library): update work that the window tests
// hold open while they try to close the window, then let end with a chosen outcome.

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "native/update_window.h"

namespace talvek {

class heldUpdateWork {
 public:
  using clock = std::chrono::steady_clock;

  explicit heldUpdateWork(status outcome, bool held = true) : outcome_(std::move(outcome)) {
    if (!held) release();
  }

  // Reports 42 % once, waits for release (at most a minute, so that a broken test ends)
  // and returns the outcome.
  updateWindowWork work() {
    return [this](const updateWindowProgress& progress) {
      ++runs_;
      progress("Copying the new files into place.", 42);
      reported_ = true;
      released_.wait_for(std::chrono::minutes(1));
      endedAt_ = clock::now();
      ended_ = true;
      return outcome_;
    };
  }

  void release() {
    if (!releasing_.exchange(true)) release_.set_value();
  }
  bool reported() const { return reported_; }
  bool ended() const { return ended_; }
  int runs() const { return runs_; }
  clock::time_point endedAt() const { return endedAt_; }

 private:
  status outcome_;
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::atomic<bool> releasing_ = false;
  std::atomic<bool> reported_ = false;
  std::atomic<bool> ended_ = false;
  std::atomic<int> runs_ = 0;
  clock::time_point endedAt_;  // written before ended_ is set
};

inline const std::string updateFailure =
    "The updated app did not become ready. The previous version was restored.";

}  // namespace talvek
