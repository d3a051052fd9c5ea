#pragma once

#include "base/error.h"
#include "bridge/bridge_interfaces.h"
#include "bridge/bridge_router.h"
#include "browser/browser_host.h"

namespace talvek {

// The application window as the router uses it: tasks go to the published appUIQueue
// (and are dropped once it has been cleared), scripts to the host's page, and window
// actions, gestures and close requests to the frame.
bridgeWindow appBridgeWindow(browserHost& host);

// Binds posSend on the host to the router and makes the router the frame's close
// handler (appClose().appCloseHandler, which the caller clears at shutdown). The host
// answers bound functions only for its own document in the top frame, so every call
// that arrives counts as the interface's.
status bindBridge(browserHost& host, bridgeRouter& router);

}  // namespace talvek
