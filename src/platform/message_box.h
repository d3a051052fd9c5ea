#pragma once

#include <string>

namespace talvek::platform {

// A modal error message box without an owner window, with the given title and text and
// one default button; returns when the user dismisses it. Linux: a GTK dialog; without
// a display the title and text go to the error output instead.
void showErrorMessage(const std::string& title, const std::string& text);

// Declares the process aware of the display's scale, so windows are not stretched by
// the system: SetProcessDPIAware on Windows. GTK applies the monitor's scale itself.
void declareDpiAware();

}  // namespace talvek::platform
