#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/os_error.h"
#include "platform/process_user_linux.h"
#include "platform/update_process.h"

namespace talvek::platform {
namespace {

// Whether the process behind the pidfd has ended, waiting at most milliseconds.
result<bool> pidfdEnded(const ownedHandle& pidfd, int milliseconds) {
  pollfd ready{static_cast<int>(pidfd.get()), POLLIN, 0};
  for (;;) {
    int n = ::poll(&ready, 1, milliseconds);
    if (n >= 0) return n > 0;
    if (errno != EINTR) return fail(lastOSError());
  }
}

// The program a root process was started as: only root may read the exe link of a root
// process, but its command line is open to all. Its first element counts only when it
// is an absolute path; no other user can start a root process that claims a path.
std::optional<std::filesystem::path> rootProcessProgram(std::uint32_t id) {
  if (processRealUser(id) != 0U) return std::nullopt;
  std::ifstream cmdline("/proc/" + std::to_string(id) + "/cmdline", std::ios::binary);
  std::string program;
  if (!std::getline(cmdline, program, '\0') || !program.starts_with('/')) return std::nullopt;
  return std::filesystem::path(program);
}

}  // namespace

std::optional<std::uint32_t> processRealUser(std::uint32_t id) {
  std::ifstream status("/proc/" + std::to_string(id) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    unsigned long long uid;
    if (fields >> uid && uid <= 0xFFFFFFFFULL) return static_cast<std::uint32_t>(uid);
    break;
  }
  return std::nullopt;
}

result<openedProcess> updateProcessImage(std::uint32_t id) {
  long pidfd = ::syscall(SYS_pidfd_open, static_cast<pid_t>(id), 0);
  if (pidfd < 0) return fail(lastOSError());
  openedProcess process;
  process.handle = ownedHandle(pidfd);
  process.id = id;
  std::error_code failed;
  process.image = std::filesystem::read_symlink("/proc/" + std::to_string(id) + "/exe", failed);
  if (failed) {
    auto program = failed.value() == EACCES ? rootProcessProgram(id) : std::nullopt;
    if (!program) return fail(osError(failed.value()));
    process.image = std::move(*program);
  }
  // Still running after the link was read: the id named this very process throughout.
  auto ended = pidfdEnded(process.handle, 0);
  if (!ended) return fail(ended.error());
  if (*ended) return fail(osError(ESRCH));
  return process;
}

std::uint32_t updateParentPID() {
  std::ifstream stat("/proc/self/stat");
  std::string line;
  if (!std::getline(stat, line)) return 0;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses, so the
  // fields are counted from the last ")".
  auto close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string state;
  long long parent = 0;
  if (!(fields >> state >> parent) || parent <= 0 || parent > 0xFFFFFFFFLL) return 0;
  return static_cast<std::uint32_t>(parent);
}

bool updateProcessElevated() { return ::geteuid() == 0; }

result<bool> waitForProcessEnd(const openedProcess& process, std::chrono::milliseconds limit) {
  return pidfdEnded(process.handle,
                    static_cast<int>(std::clamp<long long>(limit.count(), 0, 1 << 30)));
}

}  // namespace talvek::platform
