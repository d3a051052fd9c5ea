#pragma once

#include <string_view>

#include "native/native_account_kit.h"

namespace talvek {

// The native sign-in over owner: asks the engine for its authentication state and
// shows the form that fits it (company set-up, sign-in with an employee choice that
// starts on previousUsername, or recovery after "Forgot password?") until a user is
// signed in or the form is cancelled; shows a recovery code the engine issued. True
// when a user is signed in at the end. Window thread; owner is the sign-in owner
// meanwhile.
bool nativeSignInAs(const nativeAccountKit& kit, windowHandle owner, const engineCall& engine,
                    std::string_view previousUsername);

}  // namespace talvek
