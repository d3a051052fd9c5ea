// termios2, as the code under test uses it (asm/termbits.h clashes with <termios.h>).
#include <asm/termbits.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/handle.h"
#include "platform/serial_port.h"

namespace talvek::platform {
namespace {

// Covers both ways a name is accepted, then names that come close: a family without digits, text
// after the digits, and a path that climbs back out to another device.
TEST(SerialDeviceLinux, MapsComPortsAndTakesSerialDevicePaths) {
  EXPECT_EQ(serialDevice("COM1"), "/dev/ttyS0");
  EXPECT_EQ(serialDevice("com12"), "/dev/ttyS11");
  for (const char* path : {"/dev/ttyS3", "/dev/ttyUSB0", "/dev/ttyACM12"}) {
    EXPECT_EQ(serialDevice(path), path);
  }
  for (const char* refused : {"/dev/ttyUSB", "/dev/ttyUSB0x", "/dev/pts/3", "/dev/sda", "ttyS0",
                              "/dev/ttyS0/../sda", "LPT1"}) {
    EXPECT_EQ(serialDevice(refused), std::nullopt) << refused;
  }
}

// A pseudo-terminal: the test holds the controller's end, writeSerial opens the terminal.
class SerialPty : public ::testing::Test {
 protected:
  // The terminal must be granted and unlocked before writeSerial can open it by name.
  void SetUp() override {
    controller = ownedHandle(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    ASSERT_TRUE(controller.valid());
    int fd = static_cast<int>(controller.get());
    ASSERT_EQ(::grantpt(fd), 0);
    ASSERT_EQ(::unlockpt(fd), 0);
    char name[64];
    ASSERT_EQ(::ptsname_r(fd, name, sizeof name), 0);
    terminal = name;
  }

  std::string readController(std::size_t count) {
    std::string bytes;
    char buffer[4096];
    pollfd ready{static_cast<int>(controller.get()), POLLIN, 0};
    // The 10 second limit holds for each wait, so a missing byte ends in a short string and a
    // failed comparison instead of a hang.
    while (bytes.size() < count && ::poll(&ready, 1, 10000) > 0) {
      ssize_t got = ::read(ready.fd, buffer, sizeof buffer);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
  }

  ownedHandle controller;
  std::string terminal;
};

TEST_F(SerialPty, TheControllerReadsExactlyTheCommandAtTheConfiguredSpeed) {
  // The length is explicit because the third byte is zero and would cut the string to two bytes.
  // The final newline would reveal output processing left on, which can turn it into a carriage
  // return and newline.
  const std::string command("\x1b\x70\x00\x19\xfa\n\r", 7);
  // 250000 has no constant among the standard rates, so it passes only if the rate is set as a
  // plain number.
  for (std::uint32_t baud : {9600u, 250000u}) {
    auto written = writeSerial(terminal, baud, command);
    ASSERT_TRUE(written) << written.error().text;
    EXPECT_EQ(*written, command.size());
    EXPECT_EQ(readController(command.size()), command);

    termios2 line{};
    // On Linux, asking the controller's end returns the settings of the terminal's end, which
    // writeSerial changed.
    ASSERT_EQ(::ioctl(static_cast<int>(controller.get()), TCGETS2, &line), 0);
    EXPECT_EQ(line.c_ospeed, baud);
    EXPECT_EQ(line.c_ispeed, baud);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | INPCK | ICRNL), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
  }
}

TEST_F(SerialPty, AControllerThatNeverReadsGetsPartOfTheBytes) {
  // 1 MiB is more than the pseudo-terminal buffers, so writeSerial fills them, waits out its limit
  // and reports a partial count as a success.
  const std::string many(1 << 20, 'x');
  auto written = writeSerial(terminal, 9600, many);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_LT(*written, many.size());
}

TEST_F(SerialPty, APortHeldByAnotherProgramIsRefused) {
  ownedHandle other(::open(terminal.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC));
  ASSERT_TRUE(other.valid());
  // flock belongs to the open file description, so this second open in the same process counts as
  // another holder.
  ASSERT_EQ(::flock(static_cast<int>(other.get()), LOCK_EX), 0);
  auto written = writeSerial(terminal, 9600, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, EWOULDBLOCK);
}

}  // namespace
}  // namespace talvek::platform
