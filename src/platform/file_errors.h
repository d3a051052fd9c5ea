#pragma once

#include "base/error.h"

namespace talvek::platform {

// What callers of the file functions retry on or report differently.

// Another process has the file open or locked in a way that passes soon: Windows: a
// sharing or lock violation (32, 33); Linux: a conflicting flock (EWOULDBLOCK from a
// non-blocking lock, as openForReadingNoFollow takes it). Linux has no mandatory
// sharing, so nothing else there means "in use".
bool isFileInUse(const error& e);

// The user may not create, change or delete the file (Windows: access denied, 5; Linux:
// EACCES or EPERM).
bool isAccessDenied(const error& e);

}  // namespace talvek::platform
