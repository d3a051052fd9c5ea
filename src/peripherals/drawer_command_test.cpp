/*
 * Runs decodeDrawerCommand over accepted and rejected texts, and checks how defaultDrawerPulse
 * cuts its values to bytes.
 */
#include "peripherals/drawer_command.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(DrawerCommand, DecodesHexadecimalIgnoringWhiteSpace) {
  struct decodeCase {
    const char* text;
    std::optional<std::string> bytes;
  };
  // The length is given because the third byte is zero and would otherwise end the string.
  const std::string pulse("\x1b\x70\x00\x19\xfa", 5);
  // Empty or blank text is a valid command of no bytes, distinct from nullopt. The no-break space
  // literal is split in two because a hexadecimal escape would take the digits of "70" as its own.
  for (const auto& c :
       std::initializer_list<decodeCase>{{"1b 70 00 19 fa", pulse},
                                         {"1B7000 19FA", pulse},
                                         {"\t1b70\r\n0019fa ", pulse},
                                         {"1 b", std::string("\x1b")},
                                         {"1b\xc2\xa0"
                                          "70",
                                          std::string("\x1b\x70")},  // no-break space
                                         {"", std::string()},
                                         {"   ", std::string()},
                                         {"1b7", std::nullopt},
                                         {"1g", std::nullopt},
                                         {"0x1b", std::nullopt},
                                         {"1b,70", std::nullopt}}) {
    EXPECT_EQ(decodeDrawerCommand(c.text), c.bytes) << c.text;
  }
}

TEST(DrawerCommand, TheDefaultPulseTakesTheLow8BitsOfEachValue) {
  EXPECT_EQ(defaultDrawerPulse(0, 25, 250), std::string("\x1b\x70\x00\x19\xfa", 5));
  // 257 is 0x101 and leaves 1, 511 is 0x1ff and leaves 0xff, and -1 has all its low bits set.
  EXPECT_EQ(defaultDrawerPulse(257, 511, -1), std::string("\x1b\x70\x01\xff\xff", 5));
}

}  // namespace
}  // namespace talvek
