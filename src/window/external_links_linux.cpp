#include "window/external_links.h"
#include "window/xdg_open_linux.h"

namespace talvek {

status startURLHandler(const std::string& url) { return startXdgOpen(url); }

}  // namespace talvek
