#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// The number n of a port name COMn, n from 1 to 999, in any letter case.
std::optional<int> comPortNumber(std::string_view port);

// The device a serial port name stands for, or nothing for a name that is not a serial
// port: Windows: COM1 to COM999 as \\.\COMn; Linux: COMn as /dev/ttyS(n-1), and the
// device paths /dev/ttyS<n>, /dev/ttyUSB<n> and /dev/ttyACM<n> as they are.
std::optional<std::string> serialDevice(std::string_view port);

// Opens the device for this program alone, sets the line to the baud rate, 8 data bits,
// no parity, one stop bit, binary, without flow control and with DTR and RTS off, and
// writes the bytes, giving up on what is still unwritten 2 seconds later. Returns how
// many bytes were written. Linux: a device another program holds with flock or TIOCEXCL
// is refused; the lock is advisory.
result<std::size_t> writeSerial(const std::string& device, std::uint32_t baud,
                                std::string_view bytes);

inline constexpr int serialWriteLimitMilliseconds = 2000;

}  // namespace talvek::platform
