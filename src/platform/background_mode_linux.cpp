#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/background_mode.h"

namespace talvek::platform {
namespace {

// From linux/ioprio.h, which the C library does not wrap.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassIdle = 3;
constexpr int ioprioClassShift = 13;

}  // namespace

backgroundMode::backgroundMode() {
  // With a thread id, both calls apply to this thread alone.
  auto thread = static_cast<id_t>(::gettid());
  active_ = ::setpriority(PRIO_PROCESS, thread, 19) == 0;
  ::syscall(SYS_ioprio_set, ioprioWhoProcess, thread, ioprioClassIdle << ioprioClassShift);
}

backgroundMode::~backgroundMode() = default;

}  // namespace talvek::platform
