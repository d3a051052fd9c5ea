/*
 * Loads WebKitGTK once per process and keeps the outcome, so a failed load is not retried.
 */
#include "browser/webkit_library_linux.h"

namespace talvek {

result<const webkitLibrary*> loadWebKit() {
  static const result<webkitLibrary> loaded =
      platform::loadSystemLibrary<webkitLibrary>("libwebkit2gtk-4.1.so.0", "WebKitGTK 4.1");
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace talvek
