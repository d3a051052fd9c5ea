#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace talvek {

// The update helper mode (--apply-pos-update and its arguments): applies a staged update
// to the install root.
status runUpdateHelper(const std::vector<std::string>& args);

}  // namespace talvek
