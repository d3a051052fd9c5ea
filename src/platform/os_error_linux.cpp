/*
 * Turns errno values into errors with text and sorts them into the kinds shared code asks about.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/os_error.h"

namespace talvek::platform {

error osError(std::int64_t code) {
  char buffer[256];
  // The GNU strerror_r, which returns the text (not always in buffer).
  std::string text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
  // The system's text has no full stop: ENOENT gives "No such file or directory."
  text += '.';
  return error{std::move(text), code};
}

error lastOSError() { return osError(errno); }

bool isNotFound(const error& e) { return e.code == ENOENT; }

bool isAlreadyExists(const error& e) { return e.code == EEXIST; }

// On Linux EAGAIN has the same value, so it matches too.
bool isInUse(const error& e) { return e.code == EWOULDBLOCK; }

bool isAccessDenied(const error& e) { return e.code == EACCES || e.code == EPERM; }

}  // namespace talvek::platform
