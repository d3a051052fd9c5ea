/*
 * Asks the engine for its state to judge the start, and later begins the shutdown in a fixed
 * order.
 */
#include "launcher/startup_engine.h"

#include <string>

#include "base/answer.h"
#include "base/json_record.h"
#include "engine/engine_channel_protocol.h"

namespace talvek {

status engineOpenedWorkspace(engine& shopEngine) {
  jsonValue response = shopEngine.call("state");
  if (answerOK(response)) return {};
  const jsonValue* error = answerError(response);
  // An error that is not a string is treated like a missing one: the failure carries an empty
  // text.
  return fail(error != nullptr && error->is_string() ? error->get<std::string>() : std::string());
}

result<int> beginDesktopShutdown(std::atomic<bool>& closing, onlinePoller* poller,
                                 engine& shopEngine, std::chrono::milliseconds stopLimit) {
  closing = true;
  if (poller != nullptr) poller->stop();
  return shopEngine.stop(stopLimit);
}

}  // namespace talvek
