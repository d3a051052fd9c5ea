/*
 * Carries focus requests between processes of one user over a Unix stream socket, and picks the
 * folder for their lock files. Both sides derive the address from the bytes of the lock file's
 * path, so they must spell the path alike. The listener takes one connection at a time on its own
 * thread and runs the callback there, after checking the peer's user and the exact request.
 * Destroying it closes a pipe, which wakes the thread, and then joins the thread.
 */
#include "platform/focus_channel_linux.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>

#include "base/digest.h"
#include "platform/environment.h"
#include "platform/handle.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

constexpr std::string_view focusRequest = "focus\n";

// The zero byte at the start of sun_path makes the address abstract. The length must cover just
// the bytes used, as the kernel counts all bytes within it as part of the name. The prefix of 17
// characters and 64 hex digits take 81 bytes, which fit the 108 of sun_path with the zero byte.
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
  // The kernel records these credentials when the peer connects or listens, so they do not rest on
  // anything the peer sends.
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
  // A stream may deliver the six bytes in pieces. Each read asks only for what is still missing,
  // so the buffer cannot overflow.
  while (got < focusRequest.size()) {
    ssize_t n = ::read(connection, request + got, focusRequest.size() - got);
    if (n < 0 && errno == EINTR) continue;
    // Covers a peer that closed early (0) as well as an error or the timeout (negative).
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::string_view(request, got) == focusRequest;
}

}  // namespace

result<std::filesystem::path> userRuntimeFolder() {
  auto xdg = environmentVariable("XDG_RUNTIME_DIR");
  if (xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
  std::filesystem::path folder = "/tmp/talvek-pos-" + std::to_string(::getuid());
  // An existing folder is the normal case after the first run. Since others can create names in
  // /tmp too, the checks below decide whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return fail(lastOSError());
  struct stat info {};
  // lstat looks at the name itself, so a symbolic link fails the folder test even when it points
  // to a folder.
  if (::lstat(folder.c_str(), &info) != 0) return fail(lastOSError());
  // The mask 077 covers group and others: mode 0700 passes, while 0750 leaves 050 and is refused.
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0)
    return fail("The folder " + folder.string() + " is not private to this user.");
  return folder;
}

struct focusListener::impl {
  ownedHandle listener;
  ownedHandle wakeRead, wakeWrite;  // closing wakeWrite stops the listener thread
  std::thread serving;

  // The pipe must be closed before the join, or the thread would stay in poll and the join would
  // not return. When start failed early there is no thread, and the members just close.
  ~impl() {
    if (serving.joinable()) {
      wakeWrite.reset();
      serving.join();
    }
  }

  void serve(const std::function<void()>& onFocus) {
    for (;;) {
      pollfd waits[2] = {{descriptor(listener), POLLIN, 0}, {descriptor(wakeRead), POLLIN, 0}};
      if (::poll(waits, 2, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Tested before accepting, so that a stop wins over a waiting connection. The closed write
      // end shows up as POLLHUP, which poll reports without being asked, so any event counts.
      if (waits[1].revents != 0) return;
      ownedHandle connection(::accept4(descriptor(listener), nullptr, nullptr, SOCK_CLOEXEC));
      if (connection.valid() && isFocusRequest(descriptor(connection))) onFocus();
    }
  }
};

focusListener::focusListener(std::unique_ptr<impl> running) : impl_(std::move(running)) {}
focusListener::~focusListener() = default;

result<std::unique_ptr<focusListener>> focusListener::start(const std::filesystem::path& lockFile,
                                                            std::function<void()> onFocus) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return fail(lastOSError());
  auto running = std::make_unique<impl>();
  running->wakeRead = ownedHandle(ends[0]);
  running->wakeWrite = ownedHandle(ends[1]);
  running->listener = ownedHandle(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!running->listener.valid()) return fail(lastOSError());
  auto [address, size] = focusAddress(lockFile);
  // bind fails while another process holds the name, which is how a taken channel is noticed.
  if (::bind(descriptor(running->listener), reinterpret_cast<const sockaddr*>(&address), size) !=
          0 ||
      ::listen(descriptor(running->listener), 4) != 0) {
    return fail(lastOSError());
  }
  try {
    // The thread keeps a plain pointer to the impl. It stays valid when the unique_ptr is moved
    // below, because the object itself does not move, and the impl's destructor joins the thread
    // before the members go.
    running->serving = std::thread(
        [state = running.get(), onFocus = std::move(onFocus)] { state->serve(onFocus); });
  } catch (const std::system_error& e) {
    return fail("Could not start a thread: " + std::string(e.what()), e.code().value());
  }
  return std::unique_ptr<focusListener>(new focusListener(std::move(running)));
}

void sendFocusRequest(const std::filesystem::path& lockFile) {
  ownedHandle connection(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!connection.valid()) return;
  auto [address, size] = focusAddress(lockFile);
  if (::connect(descriptor(connection), reinterpret_cast<const sockaddr*>(&address), size) != 0 ||
      !peerIsThisUser(descriptor(connection))) {
    return;
  }
  (void)::send(descriptor(connection), focusRequest.data(), focusRequest.size(), MSG_NOSIGNAL);
}

}  // namespace talvek::platform
