#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"
#include "platform/png_image.h"

namespace talvek {

class engine;

// One exchange with the engine: path and body out, the response object back.
using engineCall = std::function<jsonValue(std::string_view path, const jsonValue& body)>;

// The device operations a hardware job runs.
struct hardwareDevices {
  std::function<status(std::string_view printer, std::string_view bytes)> rawPrint;
  std::function<status(std::string_view printer, std::string_view paper, const pngImage& image,
                       int copies)>
      driverPrint;
  std::function<status(std::string_view port, std::uint32_t baud, std::string_view bytes)>
      serialWrite;
};

// rawPrint, driverPrint and serialWrite of this system.
hardwareDevices systemDevices();

// Serves the interface's "desktop-hardware" action: checks a print or drawer job
// against the engine's saved peripheral configuration, records it in the engine's job
// journal ("hardware-begin") and runs it on the device at most once per job id, then
// reports the outcome ("hardware-finish"). Returns the answer object for the interface:
// {"ok":true,"result":{"queued":true}}, {"ok":true,"result":{"duplicate":true,"status":S}}
// for a job id already in the journal, {"error":TEXT,"ok":false} for a refusal or a failed
// device, or the engine's own response when it refuses. Jobs run one at a time across the
// process.
jsonValue hardwareRequest(engine& channel, const jsonValue& body);
jsonValue hardwareRequest(const engineCall& call, const jsonValue& body,
                          const hardwareDevices& devices);

}  // namespace talvek
