#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"

namespace talvek {

// Starts a program of an update (the helper copy, or the application after an update):
// hidden, without a console window, in the program's own folder, with its standard
// streams on the null device, and not waited for. The caller may wait for or end the
// returned process. While the update helper retains the original user, the program
// starts as that user instead (launchOriginalUpdateUser).
result<platform::childProcess> launchUpdateChild(const std::filesystem::path& program,
                                                 const std::vector<std::string>& arguments);

}  // namespace talvek
