#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The interface status record in the workspace: the last "desktop-ui-ready" or
// "desktop-ui-error" report with the body the page sent.
inline constexpr const char* interfaceStatusFile = "interface-status.json";

// Replaces the record with {"detail":body,"stage":stage} (members sorted, 0600).
status writeInterfaceStatus(const std::filesystem::path& workspace, std::string_view stage,
                            const jsonValue& body);

}  // namespace talvek
