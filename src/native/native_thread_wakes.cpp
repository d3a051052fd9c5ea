/*
 * Sorts messages for a nested loop: it stores a copy of those to keep back and leaves the others
 * to the caller.
 */
#include "native/native_thread_wakes.h"

namespace talvek {

bool nativeThreadWakes::hold(const nativeMessage& message) {
  if (message.Window != 0 || message.Message < appMessageBase) return false;
  held_.push_back(message);
  return true;
}

}  // namespace talvek
