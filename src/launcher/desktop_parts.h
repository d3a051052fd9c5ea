#pragma once

#include <atomic>
#include <filesystem>
#include <functional>

#include "base/error.h"
#include "engine/engine_channel.h"
#include "launcher/cleanups.h"
#include "launcher/online_poller.h"
#include "window/browser_host.h"

namespace talvek {

// What the bridge and the online client get to work with.
struct desktopSession {
  std::filesystem::path installRoot;
  std::filesystem::path workspace;
  engine& shopEngine;
  // Set once the window has closed: bridge answers are no longer delivered.
  std::atomic<bool>& closing;
  // Set when the interface reports ready.
  std::atomic<bool>& interfaceReady;
};

// The parts of the desktop application that come from other subsystems, handed to the
// start-up by the launch modes. A part left empty is one this build does not have; the
// start-up then goes on without it, as each member says.
struct desktopParts {
  // Creates the online client and the updater (registering the updater's stop in
  // cleanups) and returns the online check the poller runs. Without it no poller runs.
  std::function<onlineCheck(desktopSession&, cleanupStack& cleanups)> startOnline;
  // Binds posSend to the bridge router, adds the bridge's two init scripts (the second
  // once the interface document has been read, which afterwards must still succeed) and
  // installs its close handler, registering its removal in cleanups. Without it the page
  // has no bridge, cannot report ready, and the interface watchdog closes the window.
  std::function<status(desktopSession&, browserHost& host, cleanupStack& cleanups)> bindBridge;
};

}  // namespace talvek
