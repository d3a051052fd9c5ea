#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace talvek {

// The launcher's options. A text option counts as given when it is not empty.
struct launchOptions {
  std::string updateResume;
  std::string updateCache;
  bool demo = false;
  std::string data;
  bool chooseWorkspace = false;
  bool verifyPackage = false;
  bool internalEngine = false;
  std::string internalImportCompany;
  // Arguments after the options (parsing stops at the first non-option or "--").
  std::vector<std::string> rest;

  bool privateMode() const { return internalEngine || !internalImportCompany.empty(); }
  bool normalMode() const { return !verifyPackage && !privateMode(); }
};

// How the parser ends the process instead of returning options: the text goes to
// the error output, then the process exits with the status (2 for a bad command
// line, 0 for -h / -help).
struct parserExit {
  int status;
  std::string text;
};

std::expected<launchOptions, parserExit> parseCommandLine(const std::vector<std::string>& args,
                                                          const std::string& programName);

// The arguments that reopen the same workspace the same way after an update restart:
// --data VALUE when data is given, then --choose-workspace when that switch is on.
std::vector<std::string> relaunchArguments(const launchOptions& options);

}  // namespace talvek
