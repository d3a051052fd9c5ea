#pragma once

#include <filesystem>

#include "base/error.h"

namespace talvek {

// Opens the folder in the system's file manager and returns without waiting for it:
// Windows: explorer.exe from the Windows folder with the folder as its argument; Linux:
// xdg-open in a session of its own. An error only when the program could not be started.
status openFolderWindow(const std::filesystem::path& folder);

}  // namespace talvek
