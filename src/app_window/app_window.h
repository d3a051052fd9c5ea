#pragma once

namespace talvek {

// The application window as the operating system knows it: an HWND on Windows, a
// GtkWindow* on Linux. Code outside the window views only passes it along.
using windowHandle = void*;

}  // namespace talvek
