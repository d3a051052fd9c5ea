/*
 * Decides on a timer when the online check is due and runs it on a background thread. Both
 * timestamps are locals of the loop, so they need no lock, and the destructor raises the stop
 * signal before it joins.
 */
#include "online/online_poller.h"

namespace talvek {

pollAction duePoll(std::chrono::steady_clock::time_point now,
                   std::chrono::steady_clock::time_point lastCheck,
                   std::chrono::steady_clock::time_point lastUpdateCheck,
                   const onlinePollerSchedule& schedule) {
  // Tested first because this action includes the plain check: with 6 h passed since both, one
  // call does the work of two.
  if (now - lastUpdateCheck >= schedule.updateInterval) return pollAction::checkWithUpdates;
  if (now - lastCheck >= schedule.checkInterval) return pollAction::check;
  return pollAction::none;
}

onlinePoller::onlinePoller(onlineCheck check, onlinePollerSchedule schedule, clock now)
    : check_(std::move(check)), schedule_(schedule), now_(std::move(now)) {}

onlinePoller::~onlinePoller() {
  stop();
  if (thread_.joinable()) thread_.join();
}

status onlinePoller::start() {
  return startThread(thread_, [this] { run(); });
}

void onlinePoller::run() {
  check_(true);
  auto lastCheck = now_();
  auto lastUpdateCheck = lastCheck;
  while (!stop_.waitFor(schedule_.tick)) {
    auto action = duePoll(now_(), lastCheck, lastUpdateCheck, schedule_);
    if (action == pollAction::none) continue;
    check_(action == pollAction::checkWithUpdates);
    // Taken after the check returns, so a slow check pushes the next one back instead of making it
    // due at once.
    lastCheck = now_();
    if (action == pollAction::checkWithUpdates) lastUpdateCheck = lastCheck;
  }
}

}  // namespace talvek
