#pragma once

#include <filesystem>

#include "launcher/cleanups.h"
#include "launcher/command_line.h"

namespace talvek {

// What the application does before its package is verified, in normal mode: show the
// start-up splash, bind the update cache, validate an update restart receipt, note the
// other launchers of this install and resume an interrupted update. False when the
// launcher must end here (a message, if any, has been shown); cleanups gets what is to
// be released at exit.
bool runUpdatePrelude(const std::filesystem::path& installRoot, const launchOptions& options,
                      cleanupStack& cleanups);

}  // namespace talvek
