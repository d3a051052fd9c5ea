/*
 * Chooses the packaged runtime by Windows major version: 9 gives the 109 folder, 10 the 158 one.
 */
#include "platform/browser_runtime.h"

namespace talvek::platform {

const char* browserRuntimeForWindows(unsigned majorVersion) {
  return majorVersion < 10 ? "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x86"
                           : "Microsoft.WebView2.FixedVersionRuntime.158.0.4370.33.x86";
}

}  // namespace talvek::platform
