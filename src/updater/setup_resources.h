#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek {

inline constexpr const char* setupChooseError = "Choose the complete TALVEK POS setup EXE.";

// The refusal of a file that is not a setup this updater can run.
inline std::unexpected<error> refuseSetup() { return fail(setupChooseError); }

inline constexpr std::int64_t setupMinimumSize = 1024;
inline constexpr std::int64_t setupMaximumSize = std::int64_t{1} << 31;
inline constexpr std::int64_t setupPrefixLimit = 2 << 20;
inline constexpr std::size_t setupResourceLimit = 16;

// The version resources of a Windows setup program, read from the first bytes of the
// file (`prefix`, at most setupPrefixLimit) of a file of `size` bytes: the Portable
// Executable headers of a graphical x86 or x64 program, its resource directory, and
// the data of each numeric language of the one numeric version resource, as views into
// the prefix in directory order. A prefix without the bytes "Inno Setup" is no setup.
// Fails with setupChooseError or setupIncompleteError; reads nothing outside the prefix.
result<std::vector<std::string_view>> setupVersionResources(std::string_view prefix,
                                                            std::int64_t size);

}  // namespace talvek
