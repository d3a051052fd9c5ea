#pragma once

// The window-system primitives behind the shared frame and queue code, implemented
// by frame_win.cpp and frame_linux.cpp.

#include <string_view>

#include "app_window/app_window.h"
#include "app_window/frame.h"

namespace talvek::frameWindow {

// The system's number for a sizing edge or corner, in the order left, right, top,
// top-left, top-right, bottom, bottom-left, bottom-right (1 to 8); 0 for other names.
int sizingEdge(std::string_view name);

// The window's outer rectangle on the screen.
frameRect windowRect(windowHandle window);

// Moves and sizes the window without changing its stacking order or activating it.
void placeWindow(windowHandle window, const frameRect& rect);

// Restores a maximised or minimised window.
void restoreWindow(windowHandle window);

// Wakes the window thread to drain the window's UI queue. Any thread.
void postUIQueueWake(windowHandle window);

}  // namespace talvek::frameWindow
