/*
 * Makes pipe transfers interruptible by pairing a non-blocking pipe with an eventfd. Reads and
 * writes try the system call first and, on EAGAIN, poll both descriptors. A release sets the flag
 * and makes the eventfd readable, so a waiting thread wakes, loops and sees the flag.
 */
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

#include "platform/os_error.h"
#include "platform/releasable_pipe.h"

namespace talvek::platform {
namespace {

int descriptor(const file& f) { return static_cast<int>(f.nativeHandle()); }

// Waits until the pipe is ready for events or the wake descriptor is readable; false
// when woken.
result<bool> waitFor(int pipe, short events, int wake) {
  pollfd fds[2] = {{pipe, events, 0}, {wake, POLLIN, 0}};
  for (;;) {
    int n = ::poll(fds, 2, -1);
    // There is no timeout, so poll returns with something to report. A hang-up or error on the
    // pipe also counts as ready; the next read or write then reports it.
    if (n >= 0) return (fds[1].revents & POLLIN) == 0;
    if (errno != EINTR) return fail(lastOSError());
  }
}

}  // namespace

releasablePipe::releasablePipe(file& pipe) : pipe_(&pipe) {
  wake_ = ownedHandle(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  // Without a wake descriptor reads and writes stay blocking and cannot be released.
  if (!wake_.valid()) return;
  int fd = descriptor(pipe);
  int flags = ::fcntl(fd, F_GETFL);
  // A thread blocked inside read or write itself would not notice the eventfd; with O_NONBLOCK it
  // waits in poll instead.
  if (flags >= 0) (void)::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

releasablePipe::~releasablePipe() = default;

result<std::size_t> releasablePipe::read(std::span<char> into) {
  int fd = descriptor(*pipe_);
  for (;;) {
    if (released_) return std::size_t{0};
    ssize_t n = ::read(fd, into.data(), into.size());
    if (n >= 0) return static_cast<std::size_t>(n);
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !wake_.valid()) return fail(lastOSError());
    // Only a failure matters here: whether woken or ready, the loop checks released_ again before
    // it reads.
    auto ready = waitFor(fd, POLLIN, static_cast<int>(wake_.get()));
    if (!ready) return fail(ready.error());
  }
}

status releasablePipe::write(std::string_view bytes) {
  int fd = descriptor(*pipe_);
  while (!bytes.empty()) {
    if (released_) return fail(osError(EPIPE));
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      // A pipe may take only part: if 60 of 100 bytes went out, the loop goes on with the last 40.
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN || !wake_.valid()) return fail(lastOSError());
    auto ready = waitFor(fd, POLLOUT, static_cast<int>(wake_.get()));
    if (!ready) return fail(ready.error());
  }
  return {};
}

void releasablePipe::release() {
  // The flag is set before the eventfd is written, so a thread woken by it finds the flag set.
  released_ = true;
  if (!wake_.valid()) return;
  // Nothing reads the eventfd, so it stays readable for later waits too; repeated releases only
  // add to its counter.
  std::uint64_t one = 1;
  (void)!::write(static_cast<int>(wake_.get()), &one, sizeof one);
}

}  // namespace talvek::platform
