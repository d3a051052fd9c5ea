#pragma once

#include <filesystem>

#include "launcher/command_line.h"
#include "launcher/desktop_parts.h"

namespace talvek {

// The desktop application after its package has been verified: the platform check, the
// workspace (chosen and imported, given or the active company), its single-instance
// lock, the engine, the application window with the interface, the message loop and
// the shutdown. Every failure is shown in a message box; the status is always 0.
int runDesktopStartup(const std::filesystem::path& installRoot, const launchOptions& options,
                      const desktopParts& parts);

}  // namespace talvek
