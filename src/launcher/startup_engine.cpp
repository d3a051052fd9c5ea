#include "launcher/startup_engine.h"

#include <string>

#include "base/json_record.h"
#include "engine/engine_channel_protocol.h"

namespace talvek {

status engineOpenedWorkspace(engine& shopEngine) {
  jsonValue response = shopEngine.call("state");
  if (engineSucceeded(response)) return {};
  std::string text;
  (void)readJSONRecord(response, {{"error", text}});
  return fail(text);
}

result<int> beginDesktopShutdown(std::atomic<bool>& closing, onlinePoller* poller,
                                 engine& shopEngine, std::chrono::milliseconds stopLimit) {
  closing = true;
  if (poller != nullptr) poller->stop();
  return shopEngine.stop(stopLimit);
}

}  // namespace talvek
