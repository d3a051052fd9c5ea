/*
 * Loads libcups once and keeps the outcome, so a failed load is not tried again.
 */
#include "platform/cups_library_linux.h"

namespace talvek::platform {

result<const cupsLibrary*> loadCups() {
  static const result<cupsLibrary> loaded = loadSystemLibrary<cupsLibrary>("libcups.so.2", "CUPS");
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace talvek::platform
