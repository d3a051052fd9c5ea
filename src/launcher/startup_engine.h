#pragma once

#include <atomic>
#include <chrono>

#include "base/error.h"
#include "engine/engine_channel.h"
#include "online/online_poller.h"

namespace talvek {

// The engine's health at start-up: its answer to "state". Nothing when `ok` is true, else
// the `error` text the engine gave (empty when it gave none).
status engineOpenedWorkspace(engine& shopEngine);

// The first steps of shutdown once the message loop has returned: closing set (no more
// bridge answers), the poller told to stop, and the engine stopped (sent "stop", its
// input closed, killed when it has not ended within stopLimit). Returns the engine's
// exit status.
result<int> beginDesktopShutdown(std::atomic<bool>& closing, onlinePoller* poller,
                                 engine& shopEngine,
                                 std::chrono::milliseconds stopLimit = engineStopLimit);

}  // namespace talvek
