#pragma once

#include <cstdint>
#include <utility>

#include "base/error.h"

namespace talvek::platform {

// Owns one operating-system handle (a descriptor on Linux, a HANDLE on Windows) and
// closes it when dropped. -1 (INVALID_HANDLE_VALUE on Windows) stands for none.
class ownedHandle {
 public:
  static constexpr std::intptr_t none = -1;

  ownedHandle() = default;
  explicit ownedHandle(std::intptr_t value) : value_(value) {}
  ownedHandle(ownedHandle&& other) noexcept : value_(other.release()) {}
  ownedHandle& operator=(ownedHandle&& other) noexcept {
    if (this != &other) {
      reset();
      value_ = other.release();
    }
    return *this;
  }
  ~ownedHandle() { reset(); }

  std::intptr_t get() const { return value_; }
  bool valid() const { return value_ != none; }
  std::intptr_t release() { return std::exchange(value_, none); }

  // Closes the handle (nothing to do when there is none) and reports the system's error.
  status close();
  void reset() { (void)close(); }

 private:
  std::intptr_t value_ = none;
};

#ifndef _WIN32
// The descriptor an ownedHandle holds on Linux.
inline int descriptor(const ownedHandle& handle) { return static_cast<int>(handle.get()); }
#endif

}  // namespace talvek::platform
