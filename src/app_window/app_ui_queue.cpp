#include "app_window/app_ui_queue.h"

#include <utility>

#include "app_window/frame_window.h"

namespace talvek {
namespace {

std::mutex publishedMu;
std::shared_ptr<appUIQueue> published;

}  // namespace

void appUIQueue::dispatch(std::function<void()> task) {
  {
    std::lock_guard lock(mu_);
    tasks_.push_back(std::move(task));
  }
  if (window_ != nullptr) frameWindow::postUIQueueWake(window_);
}

void appUIQueue::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard lock(mu_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // A task that fails must not hold back the ones queued after it (the page's answers
    // among them) until the next wake-up, which may never come.
    try {
      task();
    } catch (...) {
    }
  }
}

void publishAppUIQueue(std::shared_ptr<appUIQueue> queue) {
  std::lock_guard lock(publishedMu);
  published = std::move(queue);
}

std::shared_ptr<appUIQueue> publishedAppUIQueue() {
  std::lock_guard lock(publishedMu);
  return published;
}

void drainAppUIQueueOf(windowHandle window) {
  auto queue = publishedAppUIQueue();
  if (queue && queue->window() == window) queue->drain();
}

}  // namespace talvek
