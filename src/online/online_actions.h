#pragma once

#include <string>

#include "base/json_record.h"

namespace talvek {

// The online client as the interface's online actions and the poller use it. Any thread.
class onlineActions {
 public:
  virtual ~onlineActions() = default;

  // The online check, with or without the update check, and whether a person asked.
  virtual void check(bool withUpdates, bool manual) = 0;
  // The online-state report.
  virtual jsonValue state() = 0;
  // The WhatsApp support link (`supportURL`).
  virtual std::string supportURL() const = 0;
};

}  // namespace talvek
