/*
 * Puts held messages back through the thread's own Win32 queue.
 */
#include "native/native_thread_wakes_win.h"

namespace talvek {

nativeThreadWakes::nativeThreadWakes() = default;

nativeThreadWakes::~nativeThreadWakes() { restore(); }

void nativeThreadWakes::restore() {
  DWORD thread = GetCurrentThreadId();
  // Only the number and the two parameters travel; the system stamps a new time and cursor
  // position on each post.
  for (const auto& message : held_)
    PostThreadMessageW(thread, message.Message, message.Wparam, message.Lparam);
  held_.clear();
}

}  // namespace talvek
