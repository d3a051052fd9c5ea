/*
 * Puts the online client behind the bridge's functions; each function and the stop cleanup hold a
 * shared reference, so the client outlives its last possible caller.
 */
#include "launcher/desktop_online.h"

namespace talvek {

void addOnlineServices(const std::shared_ptr<onlineClient>& online, bridgeServices& services,
                       cleanupStack& cleanups) {
  services.onlineCheck = [online](bool updates, bool manual) { online->check(updates, manual); };
  services.onlineState = [online] { return online->state(); };
  services.supportURL = [online] { return online->supportURL(); };
  cleanups.push([online] { online->stop(); });
}

}  // namespace talvek
