/*
 * Rejects an empty printer name or empty data before sendRawJob turns to the spooler.
 */
#include "platform/raw_printer.h"

namespace talvek::platform {

status rawPrint(std::string_view printer, std::string_view bytes) {
  if (printer.empty() || bytes.empty()) return fail("Select a printer before testing");
  return sendRawJob(printer, bytes);
}

}  // namespace talvek::platform
