#pragma once

#include <filesystem>

#include "launcher/command_line.h"

namespace talvek {

// The desktop application's composition: builds the subsystems behind the bridge (desktop
// services, native windows, hardware jobs, account windows), connects them and the
// frame's hooks, and runs the desktop start-up with them.
int runDesktopApplication(const std::filesystem::path& installRoot, const launchOptions& options);

}  // namespace talvek
