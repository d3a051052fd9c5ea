#pragma once

#include <filesystem>
#include <string_view>

namespace talvek {

// The stages of the desktop start-up, in the order they are reached.
inline constexpr std::string_view openingWorkspaceStage = "Opening workspace";
inline constexpr std::string_view loadingApplicationStage = "Loading application";
inline constexpr std::string_view creatingWindowStage = "Creating window";
inline constexpr std::string_view windowCreatedStage = "Window created";
inline constexpr std::string_view interfaceOpenedStage = "Interface opened";

// Replaces startup-stage.txt in the workspace with the stage's text (no line break),
// atomically and owner-only. The record is a diagnostic aid: write errors are ignored.
void writeStartupStage(const std::filesystem::path& workspace, std::string_view stage);

}  // namespace talvek
