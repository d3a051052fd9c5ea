#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "app_window/app_window.h"

namespace talvek {

// The one way other threads get work done on the window thread. `dispatch` may be
// called from any thread; the tasks run on the window thread, one at a time, oldest
// first, when the window receives the queue's message (Windows: WM_APP + 1125 posted
// to the window; Linux: a callback on the window thread's GLib main context).
class appUIQueue {
 public:
  explicit appUIQueue(windowHandle window) : window_(window) {}
  appUIQueue(const appUIQueue&) = delete;
  appUIQueue& operator=(const appUIQueue&) = delete;

  windowHandle window() const { return window_; }

  // Queues the task and wakes the window thread (one wake-up per task).
  void dispatch(std::function<void()> task);

  // Runs queued tasks until none is left (one that throws is passed over), never holding
  // the lock while one runs, so a task may dispatch further tasks, which this drain then
  // runs too. Window thread only.
  void drain();

 private:
  windowHandle window_;
  std::mutex mu_;
  std::deque<std::function<void()>> tasks_;
};

// The application window's queue, published process-wide from the moment the window
// exists until shutdown (an empty pointer clears it). Process-wide because the frame's
// window procedure (Win32, uiQueueMessage) and its GLib source (Linux) that drain it are
// static callbacks given only the window.
void publishAppUIQueue(std::shared_ptr<appUIQueue> queue);
std::shared_ptr<appUIQueue> publishedAppUIQueue();

// The handling of the queue's message on the window thread: drains the published
// queue if it belongs to this window; otherwise (another window, or after shutdown)
// nothing runs.
void drainAppUIQueueOf(windowHandle window);

// The window message that wakes the queue: WM_APP + 1125.
inline constexpr unsigned uiQueueMessage = 0x8000 + 1125;

}  // namespace talvek
