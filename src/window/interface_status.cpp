#include "window/interface_status.h"

#include <nlohmann/json.hpp>
#include <string>

#include "platform/atomic_file.h"

namespace talvek {

status writeInterfaceStatus(const std::filesystem::path& workspace, std::string_view stage,
                            const jsonValue& body) {
  nlohmann::json record = {{"detail", nlohmann::json(body)}, {"stage", std::string(stage)}};
  return platform::replaceFileAtomically(workspace / interfaceStatusFile, jsonText(record));
}

}  // namespace talvek
