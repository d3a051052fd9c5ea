#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>

#include "base/error.h"
#include "platform/handle.h"

namespace talvek::platform {

// Another process, held open so that its id cannot pass to a new process meanwhile.
struct openedProcess {
  ownedHandle handle;  // Windows: synchronise and limited query rights; Linux: a pidfd
  std::uint32_t id = 0;
  std::filesystem::path image;  // the program file the process runs
};

// Opens the process by id and reads its image path (QueryFullProcessImageNameW;
// /proc/PID/exe, read while the pidfd shows the process still running). On Linux a
// process of another user cannot read the exe link of a root process (the elevated
// update helper, for the application it restarts); for a root process the absolute
// program path of its command line serves instead.
result<openedProcess> updateProcessImage(std::uint32_t id);

// The id of this process's parent, or 0 when it cannot be found.
std::uint32_t updateParentPID();

// Whether this process runs elevated (Windows: an elevated token; Linux: effective user
// root). False when that cannot be read.
bool updateProcessElevated();

// Waits at most limit for the opened process to end: true when it has ended.
result<bool> waitForProcessEnd(const openedProcess& process, std::chrono::milliseconds limit);

}  // namespace talvek::platform
