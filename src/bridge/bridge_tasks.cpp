#include "bridge/bridge_tasks.h"

#include <string>
#include <system_error>

namespace talvek {

bridgeTasks::~bridgeTasks() {
  taskList all;
  {
    std::lock_guard lock(mu_);
    all.splice(all.end(), running_);
  }
  for (auto& task : all) task.request_stop();
  // Destroying `all` joins every thread; a task that ends meanwhile still records itself
  // in finished_, which is not read again.
}

status bridgeTasks::start(std::function<void(std::stop_token)> work) {
  std::lock_guard lock(mu_);
  for (auto task : finished_) {
    task->join();
    running_.erase(task);
  }
  finished_.clear();

  auto task = running_.emplace(running_.end());
  try {
    // The new thread records itself as finished under mu_, which is held until *task
    // has been assigned.
    *task = std::jthread([this, task, work = std::move(work)](std::stop_token stop) {
      work(stop);
      std::lock_guard lock(mu_);
      finished_.push_back(task);
    });
  } catch (const std::system_error& e) {
    running_.erase(task);
    return fail("Could not start a task: " + std::string(e.what()), e.code().value());
  }
  return {};
}

}  // namespace talvek
