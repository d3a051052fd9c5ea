/*
 * Sorts errors by errno value; on Linux EWOULDBLOCK and EAGAIN are the same number.
 */
#include <cerrno>

#include "platform/file_errors.h"

namespace talvek::platform {

bool isFileInUse(const error& e) { return e.code == EWOULDBLOCK; }

bool isAccessDenied(const error& e) { return e.code == EACCES || e.code == EPERM; }

}  // namespace talvek::platform
