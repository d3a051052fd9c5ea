/*
 * Begins background mode on the constructing thread; the destructor ends it for its own calling
 * thread, so both must be the same.
 */
#include <windows.h>

#include "platform/background_mode.h"

namespace talvek::platform {

backgroundMode::backgroundMode() {
  active_ = SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_BEGIN) != 0;
}

backgroundMode::~backgroundMode() {
  if (active_) SetThreadPriority(GetCurrentThread(), THREAD_MODE_BACKGROUND_END);
}

}  // namespace talvek::platform
