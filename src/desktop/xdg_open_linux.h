#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"

namespace talvek {

// Starts /usr/bin/xdg-open (by its full path: no PATH entry decides what runs) with the
// target, a folder or a URL, as its one argument, in a session of its own. An error when
// it could not be started or reported a failure; one still running after a few seconds
// runs the opened program itself and counts as started (it is collected when it ends).
status startXdgOpen(const std::string& target);

// The same with another program in xdg-open's place.
status startXdgOpenWith(const std::filesystem::path& program, const std::string& target);

}  // namespace talvek
