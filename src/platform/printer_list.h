#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace talvek::platform {

// The names of the installed printers, possibly none: Windows: local printers and
// printer connections in the order the spooler gives them; Linux: the print service's
// queues (CUPS destinations without instances), sorted by name.
result<std::vector<std::string>> printerNames();

}  // namespace talvek::platform
