#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "base/background_task.h"
#include "base/error.h"

namespace talvek {

inline constexpr std::chrono::milliseconds interfaceReadyLimit = std::chrono::seconds(45);

// A one-shot timer on a thread of its own: unless stopped first, runs expired on that
// thread once the limit has passed after arm().
class interfaceWatchdog {
 public:
  interfaceWatchdog(std::function<void()> expired,
                    std::chrono::milliseconds limit = interfaceReadyLimit)
      : expired_(std::move(expired)), limit_(limit) {}
  interfaceWatchdog(const interfaceWatchdog&) = delete;
  interfaceWatchdog& operator=(const interfaceWatchdog&) = delete;
  ~interfaceWatchdog() { stop(); }

  status arm();
  // Disarms the timer and waits for an expiry in progress to return.
  void stop();

 private:
  std::function<void()> expired_;
  std::chrono::milliseconds limit_;
  stopSignal stop_;
  std::thread thread_;
};

inline constexpr const char* interfaceNotReadyText =
    "The interface could not finish opening. Close this window and reopen TALVEK POS. Your "
    "company records have not been removed.";

// How the watchdog reaches the window when it expires.
struct watchdogWindow {
  // Runs a task on the window thread.
  std::function<void(std::function<void()>)> dispatch;
  std::function<void(const std::string& title, const std::string& text)> message;
  // Closes the window without the close prompt.
  std::function<void()> closeWithoutPrompt;
};

// The watchdog's expiry: unless the interface has reported ready by now, the window
// thread gets a task that, if the interface is still not ready, tells the user and then
// closes the window.
void interfaceWatchdogExpired(const std::atomic<bool>& interfaceReady,
                              const watchdogWindow& window);

}  // namespace talvek
