#pragma once

#include <string_view>

#include "native/native_account_kit.h"

namespace talvek {

// The staff form for an action of the interface ("add", "edit", "reset", "profile",
// "password", "recovery"; "edit" and "reset" act on the account userID): checks that
// someone is signed in and, for the first three, is an administrator, shows the form,
// sends it to the engine with the user's current password and shows a recovery code
// the engine issued. The owner is disabled meanwhile; nothing happens when it is gone.
// Window thread.
void nativeAccountAction(const nativeAccountKit& kit, windowHandle owner, const engineCall& engine,
                         std::string_view action, std::string_view userID);

}  // namespace talvek
