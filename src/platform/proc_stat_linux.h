#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace talvek::platform {

// The fields of /proc/PID/stat that the process walks need.
struct procStat {
  char state = 0;
  std::int64_t parent = 0;
  std::int64_t group = 0;  // the process group

  // A zombie ('Z', 'X') runs no more, though its parent may not have collected it yet.
  bool running() const { return state != 'Z' && state != 'X'; }
};

// Nothing when the process is gone or its record cannot be read.
std::optional<procStat> readProcStat(std::int64_t pid);

// The id of every process in /proc at this moment.
std::vector<std::int64_t> procProcessIds();

}  // namespace talvek::platform
