#pragma once

#include <functional>
#include <vector>

namespace talvek {

// Process-wide cleanups, registered as their resources are acquired and run last
// registered first when the mode ends.
class cleanupStack {
 public:
  cleanupStack() = default;
  cleanupStack(const cleanupStack&) = delete;
  cleanupStack& operator=(const cleanupStack&) = delete;
  ~cleanupStack() { runAll(); }

  void push(std::function<void()> cleanup) { cleanups_.push_back(std::move(cleanup)); }

  void runAll() {
    while (!cleanups_.empty()) {
      auto cleanup = std::move(cleanups_.back());
      cleanups_.pop_back();
      cleanup();
    }
  }

 private:
  std::vector<std::function<void()>> cleanups_;
};

}  // namespace talvek
