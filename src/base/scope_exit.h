#pragma once

#include <utility>

namespace talvek {

// Runs a function when the scope ends, unless released before.
template <class Function>
class scopeExit {
 public:
  explicit scopeExit(Function function) : function_(std::move(function)) {}
  scopeExit(const scopeExit&) = delete;
  scopeExit& operator=(const scopeExit&) = delete;
  ~scopeExit() {
    if (active_) function_();
  }

  void release() { active_ = false; }

 private:
  Function function_;
  bool active_ = true;
};

}  // namespace talvek
