#pragma once

// The application window's own native forms, shown with the host of the window's forms.
// Window thread.

#include <string_view>

#include "app_window/app_window.h"
#include "native/native_form.h"

namespace talvek {

// The close prompt over the window ("Close TALVEK POS?"): "Keep receipts & close" sets
// closeChoice to "keep", "Discard & close" to "discard", and both answer yes; Cancel or
// closing the form answers no with closeChoice left empty. A prompt asked for while one
// is on screen (closePromptOpen) answers no at once. The value of appFrame's
// confirmAppClose.
bool confirmAppClose(const nativeFormHost& host, windowHandle owner);

// A message form over the window with a title, a text and the one button, without
// fields; returns when it has closed.
void nativeMessageForm(const nativeFormHost& host, windowHandle owner, std::string_view title,
                       std::string_view text, std::string_view button);

}  // namespace talvek
