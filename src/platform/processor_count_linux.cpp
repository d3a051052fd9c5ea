#include <sched.h>

#include <algorithm>
#include <thread>

#include "platform/processor_count.h"

namespace talvek::platform {

std::size_t usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
    return static_cast<std::size_t>(CPU_COUNT(&set));
  // More processors than a cpu_set_t holds: fall back to the online count.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace talvek::platform
