#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/path_clean.h"
#include "updater/company_folder.h"

namespace talvek {

// The workspace of this run, absolute and created (with its parents) when missing:
// the folder the company import reported, else the data option, else the active
// company. A relative data value counts from the current folder.
result<std::filesystem::path> resolveWorkspace(std::string_view importedFolder,
                                               std::string_view data);

// The name of the workspace's single-instance lock: "Local\TALVEK_POS_" followed by the
// SHA-256 of the cleaned absolute path in 64 lower-case hex digits, so two spellings of
// one folder that differ in redundant elements share it. Windows paths are lower-cased
// first (their file systems ignore letter case); POSIX paths keep it.
std::string workspaceMutex(std::string_view workspace, pathStyle style = nativePathStyle);

}  // namespace talvek
