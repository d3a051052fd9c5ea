/*
 * Reads and changes the process environment through the C library, whose strings end at a zero
 * byte.
 */
#include <stdlib.h>

#include <cerrno>

#include "platform/environment.h"
#include "platform/os_error.h"

namespace talvek::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  const char* value = ::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

status setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
  std::string key(name);
  // setenv and unsetenv stop at the first zero byte, so "A\0B" would change the variable A; such a
  // name or value is refused before anything changes.
  if (key.find('\0') != std::string::npos ||
      (value && value->find('\0') != std::string_view::npos)) {
    return fail(osError(EINVAL));
  }
  int failed =
      value ? ::setenv(key.c_str(), std::string(*value).c_str(), 1) : ::unsetenv(key.c_str());
  if (failed != 0) return fail(lastOSError());
  return {};
}

}  // namespace talvek::platform
