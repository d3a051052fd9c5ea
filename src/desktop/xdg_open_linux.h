#pragma once

#include <string>

#include "base/error.h"

namespace talvek {

// Starts xdg-open (found through PATH) with the target, a folder or a URL, as its one
// argument, in a session of its own, and returns without waiting for the program it
// opens. An error only when it could not be started.
status startXdgOpen(const std::string& target);

}  // namespace talvek
