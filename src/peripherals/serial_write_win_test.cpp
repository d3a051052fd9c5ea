/*
 * Runs serialWrite against a controller fixture, once in drain mode, where the whole command
 * arrives, and once in hold mode, where the write ends short.
 */
#include <gtest/gtest.h>

#include "peripherals/serial_write.h"
#include "platform/wine_serial_win_fixture.h"

namespace talvek {
namespace {

using platform::winePtyController;

TEST(SerialWriteWin, TheControllerGetsTheCommand) {
  winePtyController controller(winePtyController::mode::drain);
  if (!controller.failure().empty()) GTEST_SKIP() << controller.failure();
  // The explicit length 5 keeps the zero byte; without it the string would end after two bytes.
  const std::string command("\x1b\x70\x00\x19\xfa", 5);
  auto sent = serialWrite(controller.port(), 9600, command);
  ASSERT_TRUE(sent) << sent.error().text;
  EXPECT_EQ(controller.received(command.size()), command);
}

TEST(SerialWriteWin, AControllerThatStopsReadingLeavesTheCommandUnfinished) {
  winePtyController controller(winePtyController::mode::hold);
  if (!controller.failure().empty()) GTEST_SKIP() << controller.failure();
  // 1 << 20 is 1,048,576 bytes, meant to exceed what is accepted while nobody reads.
  auto sent = serialWrite(controller.port(), 9600, std::string(1 << 20, '\x1b'));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().text, "Controller accepted only part of the command");
}

}  // namespace
}  // namespace talvek
