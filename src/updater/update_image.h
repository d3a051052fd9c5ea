#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "platform/atomic_file.h"
#include "platform/file.h"

namespace talvek {

// Runs the operation (returning a result) and, while it fails because the file is in use
// for a moment (platform::isInUse: a sharing or lock violation on Windows, or an access
// denied that a rename over an open file gives; a conflicting flock on Linux) and 2
// seconds since the first attempt have not passed, runs it again every 100 ms. The last
// result is returned.
template <class Operation>
auto retryUpdateFileSharing(Operation&& operation) -> decltype(operation()) {
  return platform::retryWhileInUse(std::forward<Operation>(operation));
}

// Opens a launcher image as a verified file (others may only read it while it is open;
// links are refused), retried while it is in use.
result<platform::file> openUpdateImage(const std::filesystem::path& path);

// The SHA-256 of the file's whole content as 64 lower-case hexadecimal digits, read
// through openUpdateImage.
result<std::string> updateDigest(const std::filesystem::path& path);

// Holds the folder of the file and every folder above it up to the root, from the root
// down, each opened without following links; a folder that is a link or not a folder
// fails with "Linked installer directory is not allowed.". On Windows no folder of the
// chain can be renamed, moved or replaced while the handles are open. On Linux the walk
// resolves each folder inside the one above it, so no link anywhere in the chain is
// followed, but the held folders can still be renamed by whoever may write the folder
// above them. On failure nothing stays open.
result<std::vector<platform::file>> lockUpdateImageAncestry(const std::filesystem::path& file);

}  // namespace talvek
