#include "bridge/bridge_tasks.h"

#include <string>
#include <system_error>

namespace talvek {

bridgeTasks::~bridgeTasks() {
  threadList all;
  {
    std::lock_guard lock(mu_);
    ending_ = true;
    stop_.request_stop();
    all.splice(all.end(), threads_);
  }
  wake_.notify_all();
  for (auto& thread : all) thread.join();
  // A thread that ended meanwhile still recorded itself in finished_, which is not read
  // again.
}

status bridgeTasks::start(std::function<void(std::stop_token)> task) {
  std::lock_guard lock(mu_);
  if (ending_) return fail("Could not start a task: the window has closed.");
  for (auto thread : finished_) {
    thread->join();
    threads_.erase(thread);
  }
  finished_.clear();

  // Each waiting thread takes one queued task: a new thread is needed when they are all
  // spoken for.
  if (idle_ <= queued_.size()) {
    auto thread = threads_.emplace(threads_.end());
    try {
      // The new thread takes mu_ first, which is held until *thread has been assigned
      // and the task queued.
      *thread = std::thread([this, thread] { serve(thread); });
    } catch (const std::system_error& e) {
      threads_.erase(thread);
      return fail("Could not start a task: " + std::string(e.what()), e.code().value());
    }
    ++idle_;
  }
  queued_.push_back(std::move(task));
  wake_.notify_one();
  return {};
}

std::size_t bridgeTasks::idleThreads() {
  std::lock_guard lock(mu_);
  return idle_ - queued_.size();
}

void bridgeTasks::serve(threadList::iterator self) {
  std::unique_lock lock(mu_);
  for (;;) {
    // Counted as idle by whoever started or woke this thread, until it takes a task.
    if (!wake_.wait_for(lock, idleLimit_, [this] { return !queued_.empty() || ending_; })) {
      --idle_;
      break;
    }
    if (queued_.empty()) break;  // ending, nothing left to run
    work task = std::move(queued_.front());
    queued_.pop_front();
    --idle_;
    lock.unlock();
    task(stop_.get_token());
    task = nullptr;  // what the task holds goes before the thread waits again
    lock.lock();
    ++idle_;
  }
  if (!ending_) finished_.push_back(self);
}

}  // namespace talvek
