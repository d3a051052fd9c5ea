#pragma once

#include <string>

#include "base/error.h"

namespace talvek {

// The updater as the close flow and the interface's ready report use it.
class updaterControl {
 public:
  virtual ~updaterControl() = default;

  // The updater's stage ("ready" when a verified update waits).
  virtual std::string stage() = 0;
  // Hands the pending update to the update helper: true when the helper took it over
  // (the application must then close), false when there was nothing to hand off.
  virtual result<bool> startPendingUpdate() = 0;
  // Tells a waiting update helper that the restarted interface is ready.
  virtual void writeUpdateReady() = 0;
};

}  // namespace talvek
