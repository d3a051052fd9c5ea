#pragma once

#include <string>

#include "base/error.h"
#include "platform/child_process.h"

namespace talvek {

// Runs the company import child (command: the launcher with --internal-import-company
// and the chosen folder), hidden, and waits for it to end. Its output and its error
// output are captured; on success the output without the white space at its ends is the
// imported workspace folder. A child that cannot start or ends with a non-zero status
// fails with "Company import failed. ..." followed by its output, then its error output.
result<std::string> importCompany(platform::childSpec command);

}  // namespace talvek
