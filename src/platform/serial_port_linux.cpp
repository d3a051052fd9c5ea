// termios2 (asm/termbits.h) instead of <termios.h>, whose struct clashes with it: it
// takes any baud rate, as the Windows line settings do.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "platform/handle.h"
#include "platform/os_error.h"
#include "platform/serial_port.h"

namespace talvek::platform {
namespace {

// True for the family prefix followed by one or more decimal digits and nothing else, so a path
// cannot continue past the number into another folder.
bool isDevicePath(std::string_view port, std::string_view family) {
  if (!port.starts_with(family) || port.size() == family.size()) return false;
  for (char digit : port.substr(family.size())) {
    if (digit < '0' || digit > '9') return false;
  }
  return true;
}

void setLine(termios2& line, std::uint32_t baud) {
  line.c_iflag &=
      ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
  line.c_oflag &= ~OPOST;
  line.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  // BOTHER makes the kernel take the rate from c_ospeed as a plain number, and shifted by IBSHIFT
  // it does so for c_ispeed. The old rate codes are cleared first, because bits left over from one
  // would combine with BOTHER into a different code.
  line.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS | CBAUD | (CBAUD << IBSHIFT));
  line.c_cflag |= CS8 | CREAD | CLOCAL | BOTHER | (BOTHER << IBSHIFT);
  line.c_ispeed = baud;
  line.c_ospeed = baud;
}

}  // namespace

std::optional<std::string> serialDevice(std::string_view port) {
  if (auto number = comPortNumber(port)) return "/dev/ttyS" + std::to_string(*number - 1);
  for (std::string_view family : {"/dev/ttyS", "/dev/ttyUSB", "/dev/ttyACM"}) {
    if (isDevicePath(port, family)) return std::string(port);
  }
  return std::nullopt;
}

result<std::size_t> writeSerial(const std::string& device, std::uint32_t baud,
                                std::string_view bytes) {
  // Baud rate 0 would hang the line up instead.
  if (baud == 0) return fail(osError(EINVAL));
  // O_NONBLOCK keeps the open from waiting for a carrier and makes a full buffer return EAGAIN,
  // which the loop below relies on to keep its deadline.
  ownedHandle port(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
  if (!port.valid()) return fail(lastOSError());
  int fd = static_cast<int>(port.get());
  // Taken before the line is touched, so a port locked elsewhere keeps its settings; LOCK_NB fails
  // at once instead of waiting.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(lastOSError());
  if (::ioctl(fd, TIOCEXCL) != 0) return fail(lastOSError());

  termios2 line{};
  if (::ioctl(fd, TCGETS2, &line) != 0) return fail(lastOSError());
  setLine(line, baud);
  if (::ioctl(fd, TCSETS2, &line) != 0) return fail(lastOSError());
  int lines = TIOCM_DTR | TIOCM_RTS;
  // A line without modem control (a pseudo-terminal) has no DTR or RTS to clear.
  if (::ioctl(fd, TIOCMBIC, &lines) != 0 && errno != EINVAL && errno != ENOTTY) {
    return fail(lastOSError());
  }

  using clock = std::chrono::steady_clock;
  const auto deadline = clock::now() + std::chrono::milliseconds(serialWriteLimitMilliseconds);
  std::size_t written = 0;
  while (written < bytes.size()) {
    ssize_t wrote = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (wrote > 0) {
      written += static_cast<std::size_t>(wrote);
      continue;
    }
    if (wrote < 0 && errno != EAGAIN && errno != EINTR) return fail(lastOSError());
    // Rounded up, so 0.4 ms left becomes a wait of 1 ms; rounded down it would be 0 and end the
    // loop early.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
    if (left.count() <= 0) break;
    pollfd ready{fd, POLLOUT, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) < 0 && errno != EINTR) {
      return fail(lastOSError());
    }
  }
  // Counts the bytes the kernel accepted, which may still be waiting in its buffer. Fewer than
  // requested is a success, so callers must compare the sizes.
  return written;
}

}  // namespace talvek::platform
