#pragma once

#include <cstdint>
#include <filesystem>

#include "base/byte_source.h"
#include "base/error.h"

namespace talvek {

// The launcher header of the Windows target: "MZ", a PE header inside the file, machine
// Intel 386 (0x014C).
status checkWindowsLauncher(byteReaderAt& file, std::uint64_t size);

// The launcher header of the Linux target: "\x7fELF", a 64-bit little-endian header
// whose program-header table lies inside the file, machine x86-64 (0x3E).
status checkLinuxLauncher(byteReaderAt& file, std::uint64_t size);

// Opens the launcher file of an update without following links and checks that it was
// built for this target (checkWindowsLauncher or checkLinuxLauncher), so that an update
// package of the other target is refused.
status updateX86Launcher(const std::filesystem::path& path);

}  // namespace talvek
