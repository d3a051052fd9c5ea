/*
 * Sorts errors by their Windows code, so it suits only errors that carry one.
 */
#include <windows.h>

#include "platform/file_errors.h"

namespace talvek::platform {

bool isFileInUse(const error& e) {
  return e.code == ERROR_SHARING_VIOLATION || e.code == ERROR_LOCK_VIOLATION;
}

bool isAccessDenied(const error& e) { return e.code == ERROR_ACCESS_DENIED; }

}  // namespace talvek::platform
