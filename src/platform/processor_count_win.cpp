#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <thread>

#include "platform/processor_count.h"

namespace talvek::platform {

std::size_t usableProcessors() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0)
    return static_cast<std::size_t>(std::popcount(static_cast<std::uintptr_t>(process)));
  // A process spread over several processor groups reports no mask.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace talvek::platform
