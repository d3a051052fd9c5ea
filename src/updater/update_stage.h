#pragma once

#include <chrono>
#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace talvek {

inline constexpr std::string_view updateStageFolderName = ".talvek-update-stage";
inline constexpr std::chrono::milliseconds updateStageCheckLimit = std::chrono::minutes(5);

// Runs the staged launcher's package check (--verify-package, hidden, in the staging
// folder, killed after timeLimit) and accepts the stage only when the check succeeds and
// reports "ok" and "commercial" true and exactly the expected version.
status verifyUpdateStage(const std::filesystem::path& stage, std::string_view expectedVersion,
                         std::chrono::milliseconds timeLimit = updateStageCheckLimit);

}  // namespace talvek
