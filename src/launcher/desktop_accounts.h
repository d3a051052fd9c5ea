#pragma once

#include "bridge/bridge_interfaces.h"
#include "native/native_account_kit.h"

namespace talvek {

// The real forms, owner disabling, window check, save dialog and message box for the
// native sign-in and staff flows.
nativeAccountKit desktopAccountKit();

// Fills the bridge's sign-in and staff services: the native flows over the application
// window (the window of the published UI queue), asking engine.
void addAccountServices(bridgeServices& services, engineCall engine);

}  // namespace talvek
