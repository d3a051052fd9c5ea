/*
 * Identifies the user behind a parent process and starts programs as that user. captureUpdateUser
 * turns the parent's id into a uid, compares it with the plan and fills in the rest from the user
 * database. launchAsUpdateUser prepares all strings and descriptors, forks, and leaves the child
 * to runChild, which drops root and executes the program. A close-on-exec pipe joins the two
 * sides: end of file means that nothing was reported, while an errno value is the reason the start
 * failed.
 */
#include <fcntl.h>
#include <grp.h>
#include <linux/close_range.h>
#include <pwd.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/os_error.h"
#include "platform/process_user_linux.h"
#include "platform/update_process.h"
#include "platform/update_user.h"

namespace talvek::platform {
namespace {

// The Windows implementation fails with the same two texts, so callers see one wording on both
// systems.
constexpr const char* userMismatch = "The original Windows user does not match the update plan.";
constexpr const char* noOrdinaryUser =
    "The original user's ordinary Windows token could not be retained.";

// The user database entry, with the supplementary groups initgroups would set.
status fillFromUserDatabase(updateUser& user) {
  // sysconf may give -1 for no fixed limit; the buffer then starts at 16384 bytes and doubles on
  // ERANGE. The entry's strings point into this buffer, so they are copied before it goes away.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry, *found = nullptr;
  int problem;
  while ((problem = ::getpwuid_r(user.uid, &entry, buffer.data(), buffer.size(), &found)) ==
         ERANGE) {
    buffer.resize(buffer.size() * 2);
  }
  if (problem != 0 || !found) return fail(noOrdinaryUser);
  user.gid = entry.pw_gid;
  user.name = entry.pw_name;
  user.home = entry.pw_dir;
  user.shell = entry.pw_shell;
  // The count is the capacity on entry and the number of groups on return. With 40 groups the
  // first call fails and sets 40, the array grows to 72, and the second call succeeds with 40
  // again.
  int count = 32;
  std::vector<gid_t> groups(count);
  while (::getgrouplist(entry.pw_name, entry.pw_gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<std::size_t>(count) + 32);
    count = static_cast<int>(groups.size());
  }
  user.groups.assign(groups.begin(), groups.begin() + count);
  return {};
}

// runChild passes the stored group ids to setgroups through a pointer cast, which needs equal
// sizes.
static_assert(sizeof(gid_t) == sizeof(std::uint32_t));

// Only async-signal-safe calls from here to the exec: the launcher has other threads.
[[noreturn]] void runChild(const updateUser& user, bool changeUser, int nullDevice, int report,
                           const char* program, const char* folder, char* const* argv,
                           char* const* envp) {
  sigset_t none;
  sigemptyset(&none);
  struct sigaction standard = {};
  standard.sa_handler = SIG_DFL;
  // Ignored signals stay ignored across an exec, as does the signal mask, so both are put back to
  // their defaults. The calls for SIGKILL and SIGSTOP fail, which does not matter.
  for (int signal = 1; signal < NSIG; ++signal) ::sigaction(signal, &standard, nullptr);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // Descriptors from 3 up are only marked to close at the exec, not closed now, because the report
  // pipe is still needed if a later step fails.
  bool ready = ::dup2(nullDevice, 0) == 0 && ::dup2(nullDevice, 1) == 1 &&
               ::dup2(nullDevice, 2) == 2 &&
               ::syscall(SYS_close_range, 3, ~0U, CLOSE_RANGE_CLOEXEC) == 0;
  // The order matters: after setuid the process may no longer change its groups or group id.
  if (ready && changeUser) {
    ready =
        ::setgroups(user.groups.size(), reinterpret_cast<const gid_t*>(user.groups.data())) == 0 &&
        ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0 &&
        // Root could take its ids back; the dropped process must not.
        ::setuid(0) != 0;
  }
  // The folder is entered after the ids change, so the user's own permissions decide.
  if (ready) ready = ::chdir(folder) == 0;
  if (ready) ::execve(program, argv, envp);
  // Reached only when a step failed, since a successful execve does not return.
  int problem = errno;
  (void)!::write(report, &problem, sizeof problem);
  ::_exit(127);
}

}  // namespace

result<updateUser> captureUpdateUser(const openedProcess& parent, std::string_view sid) {
  auto uid = processRealUser(parent.id);
  if (!uid) return fail(osError(ESRCH));
  // The pidfd still running: the status read was that of the parent itself.
  auto ended = waitForProcessEnd(parent, std::chrono::milliseconds(0));
  if (!ended) return fail(ended.error());
  if (*ended) return fail(osError(ESRCH));
  // The text must match exactly: uid 1000 matches "1000" but not "01000".
  if (sid.empty() || std::to_string(*uid) != sid) return fail(userMismatch);
  // A parent running as root is the elevated case without an ordinary user behind it.
  if (*uid == 0) return fail(noOrdinaryUser);
  updateUser user;
  user.uid = *uid;
  if (auto filled = fillFromUserDatabase(user); !filled) return fail(filled.error());
  return user;
}

result<std::vector<std::string>> updateUserEnvironment(const updateUser& user) {
  return std::vector<std::string>{"HOME=" + user.home, "LOGNAME=" + user.name,
                                  "PATH=/usr/local/bin:/usr/bin:/bin", "SHELL=" + user.shell,
                                  "USER=" + user.name};
}

result<childProcess> launchAsUpdateUser(const updateUser& user,
                                        const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment) {
  // A process with root's effective id drops to the user; any other may only start a program for
  // its own real uid.
  bool changeUser = ::geteuid() == 0;
  if (!changeUser && user.uid != ::getuid()) return fail(osError(EPERM));
  if (user.uid == 0) return fail(noOrdinaryUser);

  // Everything the child needs is made before the fork.
  auto text = [](const std::string& s) { return const_cast<char*>(s.c_str()); };
  // The argv and envp arrays hold pointers into these strings and the caller's vectors, which stay
  // unchanged until the exec.
  std::string programText = program.native();
  std::string folder = program.parent_path().native();
  if (folder.empty()) folder = ".";
  std::vector<char*> argv = {text(programText)};
  for (const auto& argument : arguments) argv.push_back(text(argument));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& entry : environment) envp.push_back(text(entry));
  envp.push_back(nullptr);

  ownedHandle nullDevice(::open("/dev/null", O_RDWR | O_CLOEXEC));
  if (!nullDevice.valid()) return fail(lastOSError());
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return fail(lastOSError());
  ownedHandle reportRead(fds[0]), reportWrite(fds[1]);

  pid_t pid = ::fork();
  if (pid < 0) return fail(lastOSError());
  if (pid == 0) {
    runChild(user, changeUser, static_cast<int>(nullDevice.get()),
             static_cast<int>(reportWrite.get()), programText.c_str(), folder.c_str(), argv.data(),
             envp.data());
  }
  // While the parent holds a write end, the read below would never see end of file.
  reportWrite.reset();
  // The child has not been waited for, so its id cannot have passed to another process yet.
  ownedHandle pidfd(::syscall(SYS_pidfd_open, pid, 0));
  auto child = childProcess::adopt(std::move(pidfd), pid);
  // The report pipe closes at the exec; anything read before is the reason it failed.
  int problem = 0;
  ssize_t n;
  do {
    n = ::read(static_cast<int>(reportRead.get()), &problem, sizeof problem);
  } while (n < 0 && errno == EINTR);
  // A whole int is the child's errno. The child is then about to exit, and waiting for it leaves
  // no zombie.
  if (n == sizeof problem) {
    (void)child.wait();
    return fail(osError(problem));
  }
  return child;
}

}  // namespace talvek::platform
