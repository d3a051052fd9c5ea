#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>

#include "base/digest.h"
#include "platform/environment.h"
#include "platform/handle.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

constexpr std::string_view focusRequest = "focus\n";

int fd(const ownedHandle& handle) { return static_cast<int>(handle.get()); }

// The per-user folder for the lock files. The /tmp fallback is shared with every user,
// so a folder found there must be the user's own and private.
result<std::filesystem::path> runtimeFolder() {
  auto xdg = environmentVariable("XDG_RUNTIME_DIR");
  if (xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
  std::filesystem::path folder = "/tmp/talvek-pos-" + std::to_string(::getuid());
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(lastOSError());
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return fail(lastOSError());
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return fail("The folder " + folder.string() + " is not private to this user.");
  return folder;
}

// The lock file for a lock name: the part of the name after its last '\'
// ("Local\NAME" -> "NAME") in the runtime folder.
result<std::filesystem::path> lockFile(std::string_view name) {
  auto folder = runtimeFolder();
  if (!folder) return folder;
  auto slash = name.rfind('\\');
  return *folder / std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

// The focus socket of a lock: an abstract socket named after the lock file, which holds
// no file (a runtime folder may be too long for a socket path) and goes away with its
// holder. Other users can reach the name, so both ends check that the peer is this user.
std::pair<sockaddr_un, socklen_t> focusAddress(const std::filesystem::path& lock) {
  std::string name = "talvek-pos-focus-" + sha256Hex(lock.native());
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path + 1, name.data(), name.size());
  return {address, static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size())};
}

bool peerIsThisUser(int connection) {
  ucred peer{};
  socklen_t size = sizeof peer;
  return ::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
         peer.uid == ::getuid();
}

// Whether one connection, from this user, asks for focus. The peer gets a second to send
// its few bytes.
bool isFocusRequest(int connection) {
  if (!peerIsThisUser(connection)) return false;
  timeval limit{1, 0};
  ::setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  char request[16];
  std::size_t got = 0;
  while (got < focusRequest.size()) {
    ssize_t n = ::read(connection, request + got, focusRequest.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(request, got) == focusRequest;
}

}  // namespace

struct instanceLock::impl {
  state current = state::held;
  std::filesystem::path path;
  ownedHandle lockFile;
  ownedHandle listener;
  ownedHandle wakeRead, wakeWrite;  // closing wakeWrite stops the listener thread
  std::thread serving;

  ~impl() {
    if (serving.joinable()) {
      wakeWrite.reset();
      serving.join();
    }
  }

  void serve(const std::function<void()>& onFocus) {
    for (;;) {
      pollfd waits[2] = {{fd(listener), POLLIN, 0}, {fd(wakeRead), POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      if (waits[1].revents != 0) return;
      ownedHandle connection(::accept4(fd(listener), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.valid() && isFocusRequest(fd(connection))) onFocus();
    }
  }
};

instanceLock::instanceLock(std::unique_ptr<impl> held) : impl_(std::move(held)) {}
instanceLock::instanceLock(instanceLock&&) noexcept = default;
instanceLock& instanceLock::operator=(instanceLock&&) noexcept = default;
instanceLock::~instanceLock() = default;

result<instanceLock> instanceLock::acquire(std::string_view name) {
  auto path = lockFile(name);
  if (!path) return fail(path.error());
  auto lock = std::make_unique<impl>();
  lock->path = *path;
  lock->lockFile =
      ownedHandle(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock->lockFile.valid()) return fail(lastOSError());
  int taken;
  do {
    taken = ::flock(fd(lock->lockFile), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    if (errno != EWOULDBLOCK) return fail(lastOSError());
    lock->lockFile.reset();
    lock->current = state::heldByAnother;
  }
  return instanceLock(std::move(lock));
}

instanceLock::state instanceLock::current() const { return impl_->current; }

status instanceLock::serveFocusRequests(std::function<void()> onFocus) {
  if (impl_->current != state::held || impl_->listener.valid()) return {};
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(lastOSError());
  ownedHandle wakeRead(ends[0]), wakeWrite(ends[1]);
  ownedHandle listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!listener.valid()) return fail(lastOSError());
  auto [address, size] = focusAddress(impl_->path);
  if (::bind(fd(listener), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      ::listen(fd(listener), 4) != 0) {
    return fail(lastOSError());
  }
  impl_->listener = std::move(listener);
  impl_->wakeRead = std::move(wakeRead);
  impl_->wakeWrite = std::move(wakeWrite);
  try {
    impl_->serving =
        std::thread([lock = impl_.get(), onFocus = std::move(onFocus)] { lock->serve(onFocus); });
  } catch (const std::system_error& e) {
    return fail("Could not start a thread: " + std::string(e.what()), e.code().value());
  }
  return {};
}

void focusLockHolder(std::string_view name, std::string_view) {
  auto path = lockFile(name);
  if (!path) return;
  ownedHandle connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return;
  auto [address, size] = focusAddress(*path);
  if (::connect(fd(connection), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      !peerIsThisUser(fd(connection))) {
    return;
  }
  (void)::send(fd(connection), focusRequest.data(), focusRequest.size(), MSG_NOSIGNAL);
}

}  // namespace talvek::platform
