#pragma once

#include <cstddef>

namespace talvek::platform {

// Processors this process may run on: those of its affinity mask (taskset, a job
// object, start /affinity), at least 1. std::thread::hardware_concurrency counts every
// online processor instead.
std::size_t usableProcessors();

}  // namespace talvek::platform
