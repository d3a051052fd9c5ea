#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <thread>

#include "platform/child_process.h"
#include "platform/os_error.h"
#include "platform/proc_stat_linux.h"

extern char** environ;

namespace talvek::platform {
namespace {

// A copy at 3 or above: putting the child's standard descriptors in place then never
// overwrites one that is still to be copied.
result<ownedHandle> copyAboveStandard(int fd) {
  int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  if (copy < 0) return fail(lastOSError());
  return ownedHandle(copy);
}

struct spawnSettings {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;

  spawnSettings() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~spawnSettings() {
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
  }
  spawnSettings(const spawnSettings&) = delete;
  spawnSettings& operator=(const spawnSettings&) = delete;
};

int exitCodeOf(int waitStatus) {
  if (WIFSIGNALED(waitStatus)) return 128 + WTERMSIG(waitStatus);
  return WEXITSTATUS(waitStatus);
}

// Whether the child ends within limit; it is not collected here. Without a pidfd
// (kernels before 5.3) this polls.
result<bool> endsWithin(const ownedHandle& pidfd, pid_t pid, std::chrono::milliseconds limit) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    auto left = std::max(
        std::chrono::milliseconds(0),
        std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (pidfd.valid()) {
      pollfd ready{descriptor(pidfd), POLLIN, 0};
      int n = ::poll(&ready, 1, static_cast<int>(std::min<long long>(left.count(), 1 << 30)));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return fail(lastOSError());
    } else {
      siginfo_t info = {};
      if (::waitid(P_PID, pid, &info, WEXITED | WNOHANG | WNOWAIT) != 0 && errno != EINTR) {
        return fail(lastOSError());
      }
      if (info.si_pid == pid) return true;
      std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(10)));
    }
    if (left.count() == 0) return false;
  }
}

}  // namespace

// The child's descriptor is a copy at 3 or above (see copyAboveStandard).
result<childProcess::stdioEnds> childProcess::prepareStdio(const stdioTarget& target, int number) {
  stdioEnds ends;
  ownedHandle opened;
  int source = -1;
  switch (target.to) {
    case stdioTarget::kind::nothing:
      opened = ownedHandle(::open("/dev/null", (number == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC));
      if (!opened.valid()) return fail(lastOSError());
      source = descriptor(opened);
      break;
    case stdioTarget::kind::pipe: {
      int fds[2];
      if (::pipe2(fds, O_CLOEXEC) != 0) return fail(lastOSError());
      ownedHandle readEnd(fds[0]), writeEnd(fds[1]);
      opened = std::move(number == 0 ? readEnd : writeEnd);
      ends.parent = file(std::move(number == 0 ? writeEnd : readEnd), false);
      source = descriptor(opened);
      break;
    }
    case stdioTarget::kind::file:
      source = static_cast<int>(target.target->nativeHandle());
      break;
  }
  auto copy = copyAboveStandard(source);
  if (!copy) return fail(copy.error());
  ends.child = std::move(*copy);
  return ends;
}

result<childProcess> childProcess::start(const childSpec& spec,
                                         const std::filesystem::path& program,
                                         const std::array<ownedHandle, 3>& standard) {
  spawnSettings settings;
  int problem = 0;
  for (int number = 0; number < 3 && problem == 0; ++number) {
    // dup2 clears close-on-exec on the copy.
    problem =
        posix_spawn_file_actions_adddup2(&settings.actions, descriptor(standard[number]), number);
  }
  // Every other descriptor of the launcher is closed in the child, including those
  // that libraries opened without close-on-exec.
  if (problem == 0) problem = posix_spawn_file_actions_addclosefrom_np(&settings.actions, 3);
  if (problem == 0 && !spec.workingFolder.empty()) {
    problem = posix_spawn_file_actions_addchdir_np(&settings.actions, spec.workingFolder.c_str());
  }
  // Ignored signals (SIGPIPE, see quietChildProcessErrors) would stay ignored across
  // exec; the child gets every signal's default handling and an empty mask instead.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  if (problem == 0) problem = posix_spawnattr_setsigdefault(&settings.attributes, &all);
  if (problem == 0) problem = posix_spawnattr_setsigmask(&settings.attributes, &none);
  short flags = POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK;
  // A group of its own, led by the child: whatever it starts joins that group.
  if (spec.wholeTree) {
    flags |= POSIX_SPAWN_SETPGROUP;
    if (problem == 0) problem = posix_spawnattr_setpgroup(&settings.attributes, 0);
  }
  if (problem == 0) problem = posix_spawnattr_setflags(&settings.attributes, flags);
  if (problem != 0) return fail(osError(problem));

  // posix_spawn takes non-const strings but does not change them.
  auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
  std::vector<char*> argv = {text(program.native())};
  for (const auto& argument : spec.arguments) argv.push_back(text(argument));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (spec.environment) {
    for (const auto& entry : *spec.environment) envp.push_back(text(entry));
    envp.push_back(nullptr);
  }

  pid_t pid;
  problem = posix_spawn(&pid, program.c_str(), &settings.actions, &settings.attributes, argv.data(),
                        spec.environment ? envp.data() : environ);
  if (problem != 0) return fail(osError(problem));

  childProcess child;
  child.id_ = pid;
  child.wholeTree_ = spec.wholeTree;
  // A pidfd (close-on-exec by itself) lets a timed wait sleep until the child ends.
  if (long pidfd = ::syscall(SYS_pidfd_open, pid, 0); pidfd >= 0) {
    child.process_ = ownedHandle(pidfd);
  }
  return child;
}

result<std::optional<int>> childProcess::waitForChild(
    std::optional<std::chrono::milliseconds> limit) {
  if (exitCode_) return exitCode_;
  if (limit) {
    auto ends = endsWithin(process_, static_cast<pid_t>(id_), *limit);
    if (!ends) return fail(ends.error());
    if (!*ends) return std::optional<int>();
  }
  int waitStatus;
  pid_t done;
  do {
    done = ::waitpid(static_cast<pid_t>(id_), &waitStatus, 0);
  } while (done < 0 && errno == EINTR);
  if (done < 0) return fail(lastOSError());
  process_.reset();
  exitCode_ = exitCodeOf(waitStatus);
  return exitCode_;
}

// Zombies of the group do not count: a parent that never collects them (an init that
// does not reap) would otherwise keep the tree alive for ever.
result<bool> childProcess::treeRunning() const {
  if (!wholeTree_) return false;
  for (std::int64_t pid : procProcessIds()) {
    auto stat = readProcStat(pid);
    if (stat && stat->group == id_ && stat->running()) return true;
  }
  return false;
}

status childProcess::kill() {
  // The group's id stays taken while a process of it exists, even after the child itself
  // was collected.
  if (wholeTree_) {
    auto running = treeRunning();
    if (!running) return fail(running.error());
    if (*running && ::kill(-static_cast<pid_t>(id_), SIGKILL) != 0 && errno != ESRCH)
      return fail(lastOSError());
    return {};
  }
  // The child is not collected before wait() has seen it end, so its id cannot have
  // passed to another process yet.
  if (exitCode_) return {};
  if (::kill(static_cast<pid_t>(id_), SIGKILL) != 0 && errno != ESRCH) return fail(lastOSError());
  return {};
}

void quietChildProcessErrors() {
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

}  // namespace talvek::platform
