#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/elevated_launch.h"

namespace talvek {

inline constexpr const char* elevationCancelledMessage =
    "Administrator approval was cancelled. The downloaded update is kept for the next launch.";

// Whether this user cannot change the install root: a probe file
// ".talvek-update-permission-*" is created there and deleted at once. Access denied on
// either step gives true; the root must pass updateSafeDirectory; other errors are
// returned.
result<bool> updateNeedsElevation(const std::filesystem::path& root);

// Starts an update program with administrator approval (platform::launchElevated); a
// refused approval fails with elevationCancelledMessage.
status launchElevatedUpdate(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const platform::elevationSettings& settings = {});

}  // namespace talvek
