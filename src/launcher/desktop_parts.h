#pragma once

#include <filesystem>
#include <functional>

#include "bridge/bridge_interfaces.h"
#include "engine/engine_channel.h"
#include "launcher/cleanups.h"

namespace talvek {

// What the desktop subsystems get to work with once the engine runs.
struct desktopSession {
  std::filesystem::path installRoot;
  std::filesystem::path workspace;
  engine& shopEngine;
  bridgeFlags& flags;
};

// The parts of the desktop application that come from other subsystems, handed to the
// start-up by the launch modes. A part left empty is one this build does not have.
struct desktopParts {
  // The services behind the bridge's desktop actions that exist before the engine runs.
  bridgeServices services;
  // Creates the online client and the updater for the session, puts them into services
  // (online, updater) and registers the updater's stop in cleanups. Without it there is no online
  // service and no online poller runs.
  std::function<void(desktopSession&, bridgeServices& services, cleanupStack& cleanups)>
      startOnline;
  // Puts the services that work through the running engine into services (hardware
  // jobs, which keep their journal in the engine, and the account windows).
  std::function<void(desktopSession&, bridgeServices& services)> engineServices;
};

}  // namespace talvek
