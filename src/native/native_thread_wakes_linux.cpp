#include "native/native_thread_wakes.h"

namespace talvek {

// Nothing posts thread messages to the window thread on Linux (appUIQueue tasks are
// sources of its GLib main context), so a nested loop holds nothing back.
nativeThreadWakes::nativeThreadWakes() = default;

nativeThreadWakes::~nativeThreadWakes() { restore(); }

void nativeThreadWakes::restore() { held_.clear(); }

}  // namespace talvek
