/*
 * Starts a browser host, then opens its window, and returns the first error of either step.
 */
#include "browser/browser_host.h"

namespace talvek {

result<std::unique_ptr<browserHost>> createBrowserHost(const browserWindowOptions& options) {
  auto host = startBrowserHost(options);
  if (!host) return host;
  if (auto opened = (*host)->openWindow(options); !opened) return fail(opened.error());
  return host;
}

}  // namespace talvek
