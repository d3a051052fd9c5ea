/*
 * Hands links on Linux to startXdgOpen and returns its status.
 */
#include "desktop/external_links.h"
#include "desktop/xdg_open_linux.h"

namespace talvek {

status startURLHandler(const std::string& url) { return startXdgOpen(url); }

}  // namespace talvek
