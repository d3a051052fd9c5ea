/*
 * Picks the three groups out of the saved settings and then the members out of each group, so that
 * a missing group reads as null and leaves its members at their defaults instead of stopping the
 * rest.
 */
#include "peripherals/hardware_config.h"

#include "peripherals/lenient_json.h"

namespace talvek {

hardwareConfig readHardwareConfig(const jsonValue& value) {
  hardwareConfig config;
  jsonValue receipt;
  jsonValue printer;
  jsonValue drawer;
  readLenient(value, "Receipt", receipt);
  readLenient(value, "Printer", printer);
  readLenient(value, "Drawer", drawer);

  readLenient(receipt, "paper", config.Receipt.paper);

  readLenient(printer, "Mode", config.Printer.Mode);
  readLenient(printer, "Name", config.Printer.Name);
  // Copies has no fallback of one: absent or mistyped it stays 0, which both printing paths
  // refuse.
  readLenient(printer, "Copies", config.Printer.Copies);
  readLenient(printer, "Cut", config.Printer.Cut);

  auto& d = config.Drawer;
  readLenient(drawer, "Enabled", d.Enabled);
  readLenient(drawer, "Connection", d.Connection);
  readLenient(drawer, "Printer", d.Printer);
  readLenient(drawer, "Port", d.Port);
  readLenient(drawer, "Command", d.Command);
  readLenient(drawer, "Baud", d.Baud);
  readLenient(drawer, "Pin", d.Pin);
  readLenient(drawer, "On", d.On);
  readLenient(drawer, "Off", d.Off);
  return config;
}

}  // namespace talvek
