/*
 * Builds a command line that the C runtime splits back into the same program and arguments.
 */
#include "platform/command_line.h"

namespace talvek::platform {

std::string quoteWindowsArgument(std::string_view argument) {
  if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string_view::npos) {
    return std::string(argument);
  }
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (char c : argument) {
    // Held back until the next character shows whether they need escaping: one backslash before a
    // quote becomes 1 * 2 + 1 = 3.
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes count as escapes only before a quote.
    quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    quoted += c;
  }
  // The closing quote follows, so one trailing backslash is written as two.
  quoted.append(backslashes * 2, '\\');
  quoted += '"';
  return quoted;
}

std::string windowsCommandLine(std::string_view program,
                               const std::vector<std::string>& arguments) {
  std::string line = "\"";
  // Copied without escaping, so the program must not contain a quote.
  line += program;
  line += '"';
  for (const auto& argument : arguments) {
    line += ' ';
    line += quoteWindowsArgument(argument);
  }
  return line;
}

}  // namespace talvek::platform
