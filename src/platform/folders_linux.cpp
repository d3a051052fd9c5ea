/*
 * Finds the home and cache folders from the environment and the program's own path from the /proc
 * link.
 */
#include <unistd.h>

#include <string>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/os_error.h"

namespace talvek::platform {

result<std::filesystem::path> homeFolder() { return folderFromEnvironment("HOME"); }

result<std::filesystem::path> cacheFolder() {
  // The XDG rules say a relative path there is to be ignored.
  auto xdg = environmentVariable("XDG_CACHE_HOME");
  if (xdg && std::filesystem::path(*xdg).is_absolute()) return std::filesystem::path(*xdg);
  auto home = homeFolder();
  if (!home) return home;
  return *home / ".cache";
}

result<std::filesystem::path> executablePath() {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return fail(lastOSError());
    // readlink cuts a long path without an error, so only a result shorter than the buffer is
    // surely whole. A path of 300 bytes fills the first 256, and the next round with 512 returns
    // it.
    if (static_cast<std::size_t>(n) < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace talvek::platform
