#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace talvek {

// One file to measure through a handle that is already open.
struct hashJob {
  platform::file* handle;
  std::uint64_t size;
};

// SHA-256 (lower-case hex) of every job's file, read from offset 0 through its own
// handle, computed on several threads at once. Results are in job order.
std::vector<result<std::string>> hashFilesInParallel(std::span<const hashJob> jobs);

}  // namespace talvek
