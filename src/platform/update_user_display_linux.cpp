/*
 * Gives a root process the display variables of another user, taken from that user's profile.
 * adoptUpdateUserDisplay first leaves if a display is already set, then sets the Wayland variable,
 * and for X has privateAuthority copy the authority file into memory before XAUTHORITY and DISPLAY
 * are set. Because the variables it sets are those it tests on entry, a later call after a success
 * with either display does nothing.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/environment.h"
#include "platform/handle.h"
#include "platform/os_error.h"
#include "platform/update_user_display.h"

namespace talvek::platform {
namespace {

// Far above any real authority file (a few hundred bytes a display).
constexpr off_t authorityLimit = 1 << 20;

// An empty value counts as missing, so a value returned from here has at least one character and
// front() can be used on it.
std::optional<std::string> profileValue(const std::map<std::string, std::string>& profile,
                                        const char* name) {
  auto found = profile.find(name);
  if (found == profile.end() || found->second.empty()) return std::nullopt;
  return found->second;
}

// The user's authority file copied into a memory file of this process, named
// through /proc/self/fd; nothing when the user has none or it is not their own.
result<std::optional<std::string>> privateAuthority(const updateUser& user,
                                                    const std::string& path) {
  // O_NOFOLLOW refuses a symbolic link as the last path component, and O_NONBLOCK keeps a FIFO
  // from blocking the open.
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::optional<std::string>{};
  ownedHandle source(fd);
  const int in = fd;
  struct stat info {};
  if (::fstat(in, &info) != 0) return fail(osError(errno));
  // The checks use the open descriptor, not the path, so they describe the very file that is read
  // below even if the name is changed meanwhile.
  if (!S_ISREG(info.st_mode) || info.st_uid != user.uid || info.st_size > authorityLimit)
    return std::optional<std::string>{};
  std::string content(static_cast<std::size_t>(info.st_size), '\0');
  std::size_t done = 0;
  while (done < content.size()) {
    ssize_t got = ::read(in, content.data() + done, content.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return fail(osError(errno));
    // The file became shorter after fstat; the resize below drops the unread tail.
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  content.resize(done);
  // The writes leave this descriptor's offset at the end, but opening the /proc/self/fd name
  // starts a new reader at offset 0.
  int fdCopy = ::memfd_create("talvek-xauthority", MFD_CLOEXEC);
  if (fdCopy < 0) return fail(osError(errno));
  ownedHandle copy(fdCopy);
  for (std::size_t written = 0; written < content.size();) {
    ssize_t put = ::write(fdCopy, content.data() + written, content.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return fail(osError(errno));
    written += static_cast<std::size_t>(put);
  }
  // Kept open for the whole run: the display may be opened again later.
  return std::optional<std::string>("/proc/self/fd/" + std::to_string(copy.release()));
}

}  // namespace

status adoptUpdateUserDisplay(const updateUser& user,
                              const std::map<std::string, std::string>& profile) {
  if (::geteuid() != 0 || environmentVariable("DISPLAY").value_or("") != "" ||
      environmentVariable("WAYLAND_DISPLAY").value_or("") != "")
    return {};
  auto display = profileValue(profile, "DISPLAY");
  auto wayland = profileValue(profile, "WAYLAND_DISPLAY");
  // "wayland-1" with the runtime folder "/run/user/1000" becomes "/run/user/1000/wayland-1";
  // without that folder the name is dropped.
  if (wayland && wayland->front() != '/') {
    auto runtime = profileValue(profile, "XDG_RUNTIME_DIR");
    wayland = runtime ? std::optional(*runtime + "/" + *wayland) : std::nullopt;
  }
  if (wayland) {
    if (auto set = setEnvironmentVariable("WAYLAND_DISPLAY", *wayland); !set) return set;
  }
  if (!display) return {};
  auto authority = privateAuthority(
      user, profileValue(profile, "XAUTHORITY").value_or(user.home + "/.Xauthority"));
  if (!authority) return fail(authority.error());
  // DISPLAY is set last, so an error with the authority leaves it unset.
  if (auto set = setEnvironmentVariable("XAUTHORITY", *authority); !set) return set;
  return setEnvironmentVariable("DISPLAY", *display);
}

}  // namespace talvek::platform
