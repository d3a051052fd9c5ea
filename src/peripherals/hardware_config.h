#pragma once

#include <cstdint>
#include <string>

#include "base/json_record.h"

namespace talvek {

// The saved peripheral configuration, as the engine keeps it; the member names are the
// JSON names.
struct hardwareConfig {
  struct receiptGroup {
    std::string paper;  // "58", "80", "A4", "A4-landscape", "A5" or "Letter"
  } Receipt;
  struct printerGroup {
    std::string Mode;  // "escpos" for raw ESC/POS, anything else for the printer driver
    std::string Name;
    int Copies = 0;
    bool Cut = false;
  } Printer;
  struct drawerGroup {
    bool Enabled = false;
    std::string Connection;  // "usb-serial" for a serial controller, else a printer's port
    std::string Printer;     // empty: the receipt printer
    std::string Port;
    std::string Command;  // hexadecimal digits; empty: the default pulse
    std::uint32_t Baud = 0;
    int Pin = 0;
    int On = 0;
    int Off = 0;
  } Drawer;
};

// The configuration in the engine's result. Names match without regard to letter case; a
// group or member of another type is left empty or zero and the others are still read.
hardwareConfig readHardwareConfig(const jsonValue& value);

}  // namespace talvek
