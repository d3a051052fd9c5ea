#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek {

// Makes sure that the sandboxed browser processes may read the runtime folder: the
// package group identities S-1-15-2-1 and S-1-15-2-2 each need an inherited allow
// entry with read-and-execute rights. Adds both entries when either is missing.
// Windows 10 and later only; Linux has no such grant and succeeds at once.
status ensureBrowserSandboxAccess(const std::filesystem::path& runtimeFolder);

// Whether the security descriptor, in SDDL text, already grants both identities
// read-and-execute rights inherited by files and sub-folders.
bool browserHasInheritedReadExecute(std::string_view sddl);

// One access entry of the grant.
struct browserSandboxEntry {
  std::string sid;
  unsigned long access = 0;
};

// The two entries the grant adds, in order.
std::vector<browserSandboxEntry> browserSandboxEntries();

inline constexpr unsigned long browserReadExecute = 0x1200A9;

}  // namespace talvek
