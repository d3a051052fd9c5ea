#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/proc_stat_linux.h"
#include "platform/update_process_tree.h"

namespace talvek::platform {
namespace {

constexpr auto endLimit = std::chrono::seconds(5);

std::vector<processEntry> snapshot() {
  std::vector<processEntry> entries;
  for (std::int64_t pid : procProcessIds()) {
    if (auto stat = readProcStat(pid)) entries.push_back({pid, stat->parent});
  }
  return entries;
}

// Ended means gone or a zombie: a killed process whose parent does not collect it stays
// a zombie, but it runs no more.
bool ended(std::int64_t pid) {
  auto stat = readProcStat(pid);
  return !stat || !stat->running();
}

void waitForEnd(int pidfd, std::int64_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + endLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (pidfd >= 0) {
      pollfd ready{pidfd, POLLIN, 0};
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      int n = ::poll(&ready, 1, static_cast<int>(std::max<std::int64_t>(left.count(), 0)));
      if (n > 0 || (n < 0 && errno != EINTR)) return;
      continue;
    }
    if (ended(pid)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

void stopOne(std::int64_t pid, const std::filesystem::path& root) {
  // The pidfd pins the process: the image read and the signal reach the same one even
  // when the id is reused meanwhile.
  int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
  std::error_code failed;
  auto image = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", failed);
  if (failed || !imageInsideRoot(image.native(), root.native())) {
    if (pidfd >= 0) ::close(pidfd);
    return;
  }
  bool signalled = pidfd >= 0 ? ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0) == 0
                              : ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
  if (signalled) waitForEnd(pidfd, pid);
  if (pidfd >= 0) ::close(pidfd);
}

}  // namespace

void stopUpdateProcessTree(std::int64_t pid, const std::filesystem::path& root) {
  for (std::int64_t id : processTree(pid, snapshot())) stopOne(id, root);
}

}  // namespace talvek::platform
