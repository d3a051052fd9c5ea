/*
 * Waits on the timer's own thread and, at expiry, hands everything the user sees to the window
 * thread.
 */
#include "launcher/interface_watchdog.h"

namespace talvek {

status interfaceWatchdog::arm() {
  return startThread(thread_, [this] {
    if (!stop_.waitFor(limit_)) expired_();
  });
}

void interfaceWatchdog::stop() {
  stop_.raise();
  if (thread_.joinable()) thread_.join();
}

void interfaceWatchdogExpired(const std::atomic<bool>& interfaceReady,
                              const watchdogWindow& window) {
  if (interfaceReady) return;
  // The window functions are copied into the task, but the ready flag is only referenced and must
  // outlive it.
  window.dispatch([&interfaceReady, window] {
    if (interfaceReady) return;
    window.message("TALVEK POS", interfaceNotReadyText);
    window.closeWithoutPrompt();
  });
}

}  // namespace talvek
