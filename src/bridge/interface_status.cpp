#include "bridge/interface_status.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/atomic_file.h"

namespace talvek {
namespace {

status writeInterfaceStatus(const std::filesystem::path& workspace, std::string_view stage,
                            const jsonValue& body) {
  nlohmann::json record = {{"detail", nlohmann::json(body)}, {"stage", std::string(stage)}};
  return platform::replaceFileAtomically(workspace / interfaceStatusFile, jsonText(record));
}

}  // namespace

status interfaceStatusRecord::write(std::uint64_t order, std::string_view stage,
                                    const jsonValue& body) {
  // Held across the write: a file of a few bytes, and the order is the point.
  std::lock_guard lock(mutex_);
  if (order <= written_) return {};
  status done = writeInterfaceStatus(workspace_, stage, body);
  if (done) written_ = order;
  return done;
}

}  // namespace talvek
