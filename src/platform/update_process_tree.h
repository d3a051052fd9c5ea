#pragma once

#include <cstdint>
#include <filesystem>
#include <set>
#include <string_view>
#include <vector>

#include "base/path_clean.h"

namespace talvek::platform {

// Ends the process and every descendant of it whose program file lies inside the install
// root (below root followed by a separator: a folder that merely begins with the root's
// name is outside). Each is killed (Windows: terminated with exit code 1; Linux:
// SIGKILL) and waited for up to 5 seconds. Processes that cannot be opened or whose
// program file cannot be read are left alone.
void stopUpdateProcessTree(std::int64_t pid, const std::filesystem::path& root);

struct processEntry {
  std::int64_t id = 0;
  std::int64_t parent = 0;
};

// The process and its descendants in the snapshot: passes over it add every process whose
// parent is in the set until a pass adds nothing.
std::set<std::int64_t> processTree(std::int64_t pid, const std::vector<processEntry>& snapshot);

// The program file lies below the root: both cleaned, and on Windows compared without
// regard to letter case.
bool imageInsideRoot(std::string_view image, std::string_view root,
                     pathStyle style = nativePathStyle);

}  // namespace talvek::platform
