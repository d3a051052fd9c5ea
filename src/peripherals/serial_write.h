#pragma once

#include <cstdint>
#include <string_view>

#include "base/error.h"

namespace talvek {

// Sends a command to a cash drawer's serial controller on the named port (COM1 to
// COM999; on Linux also /dev/ttyS*, /dev/ttyUSB* and /dev/ttyACM*), at the baud rate,
// 8 data bits, no parity, one stop bit, without flow control, within 2 seconds.
status serialWrite(std::string_view port, std::uint32_t baud, std::string_view bytes);

}  // namespace talvek
