/*
 * Converts a Win32 MSG into the platform-neutral message, so that the hold can judge it without
 * windows.h; a null window handle becomes 0.
 */
#pragma once

#include <windows.h>

#include "native/native_thread_wakes.h"

namespace talvek {

inline nativeMessage nativeMessageOf(const MSG& msg) {
  return nativeMessage{
      .Window = reinterpret_cast<std::uintptr_t>(msg.hwnd),
      .Message = msg.message,
      .Wparam = msg.wParam,
      .Lparam = msg.lParam,
      .Time = msg.time,
      .X = msg.pt.x,
      .Y = msg.pt.y,
      .Private = 0,
  };
}

}  // namespace talvek
