#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/folder_chooser.h"

namespace talvek {

inline constexpr const char* chooseWorkspaceInstruction =
    "Choose the existing TALVEK POS workspace folder containing shop.sqlite. Close its old "
    "app window first.";

using folderBrowse = std::function<platform::folderChoice(const std::string& instruction)>;
using messageBox = std::function<void(const std::string& title, const std::string& text)>;

// Asks for an existing workspace until the user picks a folder that holds shop.sqlite
// (returned) or cancels (empty). A folder without the database is explained with a
// message; a choice that is no file-system folder is asked again silently.
std::filesystem::path chooseExistingWorkspace(const folderBrowse& browse,
                                              const messageBox& message);

// The same with the system's folder browser and the launcher's message box.
std::filesystem::path chooseExistingWorkspace();

}  // namespace talvek
