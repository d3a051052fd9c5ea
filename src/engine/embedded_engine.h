#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/error.h"

namespace talvek {

// Runs the engine inside this process with the runtime shipped in the package: loads the
// runtime library from _internal/runtime of the install root by full path, starts an
// isolated interpreter that finds modules only in core.fpk, the standard library archive
// and the runtime folder, and runs commercial_entry.main() with sys.argv set to
// "commercial_entry" followed by engineArgs. Returns when main() returns (success) or
// raises (an error, after the interpreter printed the traceback on the error output).
// Everything it acquired is released again on every way out. One call per process.
status runEmbeddedEngine(const std::filesystem::path& installRoot,
                         const std::vector<std::string>& engineArgs);

}  // namespace talvek
