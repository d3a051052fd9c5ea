#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace talvek {

// The launcher's entry: picks the mode from the arguments after the program name and
// runs it; returns the process's exit status.
int runLauncher(const std::vector<std::string>& args);

}  // namespace talvek
