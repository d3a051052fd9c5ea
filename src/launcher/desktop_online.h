#pragma once

#include <memory>

#include "launcher/cleanups.h"
#include "online/online_client.h"
#include "window/bridge_interfaces.h"

namespace talvek {

// Puts the online client's check, report and support link into the bridge's services
// (the online poller runs the same check) and registers its stop, which ends a request
// in progress at shutdown.
void addOnlineServices(const std::shared_ptr<onlineClient>& online, bridgeServices& services,
                       cleanupStack& cleanups);

}  // namespace talvek
