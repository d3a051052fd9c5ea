/*
 * Looks the port name up as a device, hands it the whole command in one write and treats a short
 * count as a failure of its own.
 */
#include "peripherals/serial_write.h"

#include "platform/serial_port.h"

namespace talvek {

status serialWrite(std::string_view port, std::uint32_t baud, std::string_view bytes) {
  auto device = platform::serialDevice(port);
  if (!device || bytes.empty()) {
    return fail("Set a valid COM port and documented controller command");
  }
  auto written = platform::writeSerial(*device, baud, bytes);
  if (!written) return fail(written.error());
  if (*written < bytes.size()) return fail("Controller accepted only part of the command");
  return {};
}

}  // namespace talvek
