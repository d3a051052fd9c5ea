#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/error.h"

namespace talvek {

// A signal a background thread sleeps on between its steps: once raised, every wait
// returns at once.
class stopSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mu_);
      raised_ = true;
    }
    changed_.notify_all();
  }

  // Sleeps for duration unless the signal is raised first; true when it is raised.
  bool waitFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(mu_);
    return changed_.wait_for(lock, duration, [this] { return raised_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  bool raised_ = false;
};

// Starts body on thread; the failure to get a thread is an error value.
template <class F>
status startThread(std::thread& thread, F&& body) {
  try {
    thread = std::thread(std::forward<F>(body));
  } catch (const std::system_error& e) {
    return fail("Could not start a thread: " + std::string(e.what()), e.code().value());
  }
  return {};
}

}  // namespace talvek
