#pragma once

#include <string>

namespace talvek {

// The title of the application's window and of its message boxes.
inline constexpr const char* appTitle = "TALVEK POS";

// The launcher's error message box: modal, without an owner window, with the error icon,
// the title and text given and one default button; returns when the user dismisses it.
// Every message box of the start-up and of the bridge goes through it.
void message(const std::string& title, const std::string& text);

}  // namespace talvek
