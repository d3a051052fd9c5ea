/*
 * Tests serialDevice's naming and has writeSerial write to a port whose far end is a
 * winePtyController. Tests that need the controller are skipped with its reason when it reports a
 * failure.
 */
#include <gtest/gtest.h>

#include "platform/serial_port.h"
#include "platform/wine_serial_win_fixture.h"

namespace talvek::platform {
namespace {

TEST(SerialDeviceWin, OpensComPortsThroughTheDeviceNamespace) {
  EXPECT_EQ(serialDevice("COM3"), "\\\\.\\COM3");
  EXPECT_EQ(serialDevice("com999"), "\\\\.\\com999");
  // The function takes port names, so one that already carries the device prefix is refused, not
  // passed through.
  EXPECT_EQ(serialDevice("\\\\.\\COM3"), std::nullopt);
  EXPECT_EQ(serialDevice("/dev/ttyUSB0"), std::nullopt);
}

TEST(WriteSerialWin, TheControllerReadsExactlyTheCommandWithTheLineSettings) {
  winePtyController controller(winePtyController::mode::drain);
  if (!controller.failure().empty()) GTEST_SKIP() << controller.failure();
  // The explicit length keeps the zero byte and what follows it.
  const std::string command("\x1b\x70\x00\x19\xfa", 5);
  auto written = writeSerial(*serialDevice(controller.port()), 19200, command);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_EQ(*written, command.size());
  EXPECT_EQ(controller.received(command.size()), command);
  EXPECT_EQ(controller.stop(), "speed 19200, 8 bits, parity none, 1 stop bits, flow control none");
}

TEST(WriteSerialWin, AControllerThatStopsReadingGetsPartOfTheBytes) {
  winePtyController controller(winePtyController::mode::hold);
  if (!controller.failure().empty()) GTEST_SKIP() << controller.failure();
  // 1 MiB cannot drain while the controller holds back, so the write limit ends the call, and that
  // must count as a success.
  const std::string many(1 << 20, 'x');
  auto written = writeSerial(*serialDevice(controller.port()), 9600, many);
  ASSERT_TRUE(written) << written.error().text;
  EXPECT_LT(*written, many.size());
}

// The open itself has to fail here, so the error code is the one from CreateFileW.
TEST(WriteSerialWin, AMissingPortGivesTheSystemError) {
  auto written = writeSerial("\\\\.\\COM998", 9600, "x");
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, 2);  // ERROR_FILE_NOT_FOUND
}

}  // namespace
}  // namespace talvek::platform
