/*
 * Parses a COM port name into its number without allocating or throwing.
 */
#include "platform/serial_port.h"

namespace talvek::platform {

std::optional<int> comPortNumber(std::string_view port) {
  if (port.size() < 4 || port.size() > 6) return std::nullopt;
  for (std::size_t i = 0; i < 3; ++i) {
    // Setting bit 0x20 lowers an ASCII capital: 'C' (0x43) becomes 'c' (0x63).
    if ((port[i] | 0x20) != "com"[i]) return std::nullopt;
  }
  if (port[3] == '0') return std::nullopt;
  int number = 0;
  for (char digit : port.substr(3)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    number = number * 10 + (digit - '0');
  }
  return number;
}

}  // namespace talvek::platform
