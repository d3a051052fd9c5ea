#pragma once

#include <chrono>
#include <functional>
#include <thread>

#include "base/background_task.h"
#include "base/error.h"

namespace talvek {

struct onlinePollerSchedule {
  std::chrono::milliseconds tick = std::chrono::seconds(15);
  std::chrono::milliseconds checkInterval = std::chrono::minutes(2);
  std::chrono::milliseconds updateInterval = std::chrono::hours(6);
};

enum class pollAction { none, check, checkWithUpdates };

// What one tick does: the check with the update check when updateInterval has passed
// since the last update check; else the check alone when checkInterval has passed since
// the last check; else nothing.
pollAction duePoll(std::chrono::steady_clock::time_point now,
                   std::chrono::steady_clock::time_point lastCheck,
                   std::chrono::steady_clock::time_point lastUpdateCheck,
                   const onlinePollerSchedule& schedule);

// The online check, with or without the update check; never asked for by the user.
using onlineCheck = std::function<void(bool withUpdateCheck)>;

// Runs the online check in the background: once with the update check at the start,
// then on every tick as duePoll says, until stopped.
class onlinePoller {
 public:
  using clock = std::function<std::chrono::steady_clock::time_point()>;

  explicit onlinePoller(onlineCheck check, onlinePollerSchedule schedule = {},
                        clock now = std::chrono::steady_clock::now);
  onlinePoller(const onlinePoller&) = delete;
  onlinePoller& operator=(const onlinePoller&) = delete;
  // Stops the poller and waits for a check in progress to end.
  ~onlinePoller();

  status start();
  // The stop signal: no further check starts; returns without waiting.
  void stop() { stop_.raise(); }

 private:
  void run();

  onlineCheck check_;
  onlinePollerSchedule schedule_;
  clock now_;
  stopSignal stop_;
  std::thread thread_;
};

}  // namespace talvek
