/*
 * Runs comPortNumber over a table of names and expected numbers, where nullopt marks a name that
 * must be refused.
 */
#include "platform/serial_port.h"

#include <gtest/gtest.h>

namespace talvek::platform {
namespace {

TEST(ComPortNumber, TakesCOM1ToCOM999InAnyLetterCase) {
  struct nameCase {
    const char* port;
    std::optional<int> number;
  };
  // The rows cover both ends of the range, lengths just outside the limits ("COM" has 3
  // characters, "COM1000" has 7), leading zeros, a space before or after the digit, and prefixes
  // wrong in one letter or in all three.
  for (const auto& c : std::initializer_list<nameCase>{{"COM1", 1},
                                                       {"com3", 3},
                                                       {"cOm42", 42},
                                                       {"COM999", 999},
                                                       {"COM0", std::nullopt},
                                                       {"COM01", std::nullopt},
                                                       {"COM1000", std::nullopt},
                                                       {"COM 3", std::nullopt},
                                                       {"COM3 ", std::nullopt},
                                                       {"COM", std::nullopt},
                                                       {"LPT1", std::nullopt},
                                                       {"CON3", std::nullopt},
                                                       {"", std::nullopt}}) {
    // The name is printed on failure, since the rows share this one check.
    EXPECT_EQ(comPortNumber(c.port), c.number) << c.port;
  }
}

}  // namespace
}  // namespace talvek::platform
