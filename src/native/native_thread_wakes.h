#pragma once

#include <cstdint>
#include <vector>

namespace talvek {

inline constexpr std::uint32_t appMessageBase = 0x8000;  // WM_APP

// A message of the window thread's queue, laid out as Win32's MSG.
struct nativeMessage {
  std::uintptr_t Window = 0;
  std::uint32_t Message = 0;
  std::uintptr_t Wparam = 0;
  std::intptr_t Lparam = 0;
  std::uint32_t Time = 0;
  std::int32_t X = 0;
  std::int32_t Y = 0;
  std::uint32_t Private = 0;

  bool operator==(const nativeMessage&) const = default;
};

// The thread messages a nested message loop keeps back. Messages without a window
// numbered WM_APP or higher wake the browser host's own dispatch queue, which must not
// run inside a nested loop; the loop holds them and restore posts them again, in
// order, to the current thread once the loop ends. A loop keeps one of these for its
// whole life; the destructor restores whatever restore has not.
//
// Windows: the loop passes every message it takes from the queue to hold. Linux has no
// thread messages: nothing is held there.
class nativeThreadWakes {
 public:
  nativeThreadWakes();
  ~nativeThreadWakes();
  nativeThreadWakes(const nativeThreadWakes&) = delete;
  nativeThreadWakes& operator=(const nativeThreadWakes&) = delete;

  // Keeps message back when it is such a thread message; says whether it did.
  bool hold(const nativeMessage& message);
  // Posts the held messages to the current thread in order and forgets them.
  void restore();

  const std::vector<nativeMessage>& held() const { return held_; }

 private:
  std::vector<nativeMessage> held_;
};

}  // namespace talvek
