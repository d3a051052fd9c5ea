#pragma once

#include <functional>

#include "app_window/app_window.h"
#include "native/native_form_view.h"

namespace talvek {

// Fades and slides a form or choice popup in, or out when hiding (then hides it).
void nativeShowPopup(nativePopupView& view, bool hiding);

// Disables the owner while a form is open, unless it is the sign-in owner given; the
// returned function enables it again if it was enabled before.
std::function<void()> nativeModalOwner(windowHandle owner, windowHandle signInOwner);

}  // namespace talvek
