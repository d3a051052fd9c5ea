#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

#include "platform/update_process_tree.h"

namespace talvek::platform {
namespace {

constexpr auto endLimit = std::chrono::seconds(5);

std::optional<std::int64_t> number(std::string_view text) {
  std::int64_t value = 0;
  auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size() || value <= 0) return std::nullopt;
  return value;
}

// The state letter and parent id from /proc/PID/stat; the program name before them is in
// parentheses and may itself hold spaces and parentheses.
struct procStat {
  char state = 0;
  std::int64_t parent = 0;
};

std::optional<procStat> readStat(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::ostringstream text;
  text << in.rdbuf();
  std::string line = text.str();
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  procStat stat;
  if (!(rest >> stat.state >> stat.parent)) return std::nullopt;
  return stat;
}

std::vector<processEntry> snapshot() {
  std::vector<processEntry> entries;
  std::error_code failed;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", failed)) {
    auto pid = number(entry.path().filename().native());
    if (!pid) continue;
    if (auto stat = readStat(*pid)) entries.push_back({*pid, stat->parent});
  }
  return entries;
}

// Ended means gone or a zombie: a killed process whose parent does not collect it stays
// a zombie, but it runs no more.
bool ended(std::int64_t pid) {
  auto stat = readStat(pid);
  return !stat || stat->state == 'Z' || stat->state == 'X';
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
