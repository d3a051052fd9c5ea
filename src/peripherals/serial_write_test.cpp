/*
 * Checks that unusable port names and an empty command are refused with the same text.
 */
#include "peripherals/serial_write.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(SerialWrite, NeedsAComPortAndACommand) {
  struct refusal {
    const char* port;
    const char* bytes;
  };
  // The first five rows spoil only the port: just outside 1 to 999, a space, another kind of
  // device, no name. The last has a good port, so only the empty command can refuse it.
  for (const auto& c : std::initializer_list<refusal>{{"COM0", "\x1b"},
                                                      {"COM1000", "\x1b"},
                                                      {"COM 3", "\x1b"},
                                                      {"LPT1", "\x1b"},
                                                      {"", "\x1b"},
                                                      {"COM3", ""}}) {
    auto sent = serialWrite(c.port, 9600, c.bytes);
    ASSERT_FALSE(sent) << c.port;
    EXPECT_EQ(sent.error().text, "Set a valid COM port and documented controller command")
        << c.port;
  }
}

}  // namespace
}  // namespace talvek
