/*
 * Loads libcurl once and keeps the outcome, including a failure.
 */
#include "platform/curl_library_linux.h"

namespace talvek::platform {

result<const curlLibrary*> loadCurl() {
  static const result<curlLibrary> loaded = [] {
    auto library = loadSystemLibrary<curlLibrary>("libcurl.so.4", "libcurl");
    // Done inside the static's initialiser, so no other thread gets the library before it is set
    // up.
    if (library && library->curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
      return result<curlLibrary>(fail("libcurl could not be set up."));
    return library;
  }();
  if (!loaded) return fail(loaded.error());
  return &*loaded;
}

}  // namespace talvek::platform
