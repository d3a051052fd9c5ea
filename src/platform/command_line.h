#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace talvek::platform {

// One argument as the Microsoft C runtime splits a command line back into arguments:
// unchanged when it holds no space, tab, line feed, vertical tab or quote and is not
// empty; otherwise in quotes, with every quote escaped and the backslashes before a
// quote or the closing quote doubled.
std::string quoteWindowsArgument(std::string_view argument);

// The command line of a Windows child: the program in quotes (the C runtime reads the
// first element up to the next quote, without escapes), then each argument quoted as
// above, separated by spaces.
std::string windowsCommandLine(std::string_view program, const std::vector<std::string>& arguments);

}  // namespace talvek::platform
