/*
 * Feeds JSON text through parseJSON and readHardwareConfig and checks that names match in any
 * letter case, that a bad member costs only itself, and that a value that is no object still
 * yields the defaults.
 */
#include "peripherals/hardware_config.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

jsonValue parsedConfig(std::string_view text) { return parseJSON(text, 1 << 20).value(); }

TEST(HardwareConfig, ReadsEveryMemberWithoutRegardToLetterCase) {
  // Each group and member name here differs in case from the one asked for, and Extra, which the
  // reader never asks for, does no harm.
  auto config = readHardwareConfig(parsedConfig(R"({
    "receipt": {"PAPER": "58"},
    "printer": {"mode": "escpos", "name": "Counter", "copies": 2, "cut": true},
    "drawer": {"enabled": true, "connection": "usb-serial", "printer": "Back", "port": "COM3",
               "command": "1b 70", "baud": 4000000, "pin": 1, "on": 25, "off": 250},
    "Extra": 1})"));
  EXPECT_EQ(config.Receipt.paper, "58");
  EXPECT_EQ(config.Printer.Mode, "escpos");
  EXPECT_EQ(config.Printer.Name, "Counter");
  EXPECT_EQ(config.Printer.Copies, 2);
  EXPECT_TRUE(config.Printer.Cut);
  EXPECT_TRUE(config.Drawer.Enabled);
  EXPECT_EQ(config.Drawer.Connection, "usb-serial");
  EXPECT_EQ(config.Drawer.Printer, "Back");
  EXPECT_EQ(config.Drawer.Port, "COM3");
  EXPECT_EQ(config.Drawer.Command, "1b 70");
  EXPECT_EQ(config.Drawer.Baud, 4000000u);
  EXPECT_EQ(config.Drawer.Pin, 1);
  EXPECT_EQ(config.Drawer.On, 25);
  EXPECT_EQ(config.Drawer.Off, 250);
}

TEST(HardwareConfig, AMemberOfTheWrongTypeIsLeftEmptyAndTheRestIsRead) {
  // A group of the wrong type loses all its members, while a bad member loses only itself: the
  // fraction 2.5 is not rounded for Copies, -9600 does not wrap in the unsigned Baud, and
  // 4294967296, which is 2 to the power 32, does not fit Pin.
  auto config = readHardwareConfig(parsedConfig(R"({
    "Receipt": ["80"],
    "Printer": {"Mode": 1, "Name": "Counter", "Copies": 2.5, "Cut": "yes"},
    "Drawer": {"Enabled": true, "Baud": -9600, "Pin": 4294967296, "On": null, "Off": 250}})"));
  EXPECT_EQ(config.Receipt.paper, "");
  EXPECT_EQ(config.Printer.Mode, "");
  EXPECT_EQ(config.Printer.Name, "Counter");
  EXPECT_EQ(config.Printer.Copies, 0);
  EXPECT_FALSE(config.Printer.Cut);
  EXPECT_TRUE(config.Drawer.Enabled);
  EXPECT_EQ(config.Drawer.Baud, 0u);
  EXPECT_EQ(config.Drawer.Pin, 0);
  EXPECT_EQ(config.Drawer.On, 0);
  EXPECT_EQ(config.Drawer.Off, 250);
}

TEST(HardwareConfig, AResultThatIsNoObjectGivesAnEmptyConfiguration) {
  for (const char* text : {"null", "[]", "\"escpos\""}) {
    auto config = readHardwareConfig(parsedConfig(text));
    EXPECT_EQ(config.Printer.Name, "") << text;
    EXPECT_FALSE(config.Drawer.Enabled) << text;
  }
}

}  // namespace
}  // namespace talvek
