/*
 * Marks an installation as in use through record locks on two bytes of one lock file. `take` opens
 * the file, holds the gate byte while it looks for other holders and adds its own shared lock on
 * the holder byte, then lets the gate go. The answer stays fixed in `existed`, and the open
 * descriptor keeps the presence alive. Focus requests travel over a channel addressed by the lock
 * file's path.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/focus_channel_linux.h"
#include "platform/handle.h"
#include "platform/install_presence.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

constexpr off_t gateByte = 0;
constexpr off_t holderByte = 1;

struct flock lockOf(short type, off_t byte) {
  // The braces also zero `l_pid`, which the F_OFD commands require.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return lock;
}

status recordLock(int file, int command, struct flock& lock) {
  int done;
  do {
    done = ::fcntl(file, command, &lock);
  } while (done != 0 && errno == EINTR);
  if (done != 0) return fail(lastOSError());
  return {};
}

// A root process gives a lock file it created to the owner of its folder, so that the
// user's own applications can open it.
status handToFolderOwner(int file, const std::filesystem::path& folder) {
  if (::geteuid() != 0) return {};
  struct stat owner {
  }, held{};
  if (::stat(folder.c_str(), &owner) != 0 || ::fstat(file, &held) != 0) return fail(lastOSError());
  if (held.st_uid == owner.st_uid) return {};
  if (::fchown(file, owner.st_uid, owner.st_gid) != 0) return fail(lastOSError());
  return {};
}

}  // namespace

struct installPresence::impl {
  bool existed = false;
  std::filesystem::path path;
  // Members are destroyed in reverse order, so the listener goes before the lock file does.
  ownedHandle lockFile;
  std::unique_ptr<focusListener> listener;
};

installPresence::installPresence(std::unique_ptr<impl> held) : impl_(std::move(held)) {}
installPresence::installPresence(installPresence&&) noexcept = default;
installPresence& installPresence::operator=(installPresence&&) noexcept = default;
installPresence::~installPresence() = default;

result<installPresence> installPresence::take(std::string_view name,
                                              const std::filesystem::path& lockFolder) {
  std::filesystem::path folder = lockFolder;
  if (folder.empty()) {
    auto runtime = userRuntimeFolder();
    if (!runtime) return fail(runtime.error());
    folder = *runtime;
  }
  // Only the part after the last backslash names the file: "Local\NAME" gives "NAME.lock", and a
  // name without a backslash is used whole.
  auto slash = name.rfind('\\');
  std::string base(slash == std::string_view::npos ? name : name.substr(slash + 1));
  auto presence = std::make_unique<impl>();
  presence->path = folder / (base + ".lock");
  presence->lockFile =
      ownedHandle(::open(presence->path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!presence->lockFile.valid()) return fail(lastOSError());
  int file = descriptor(presence->lockFile);
  if (auto owned = handToFolderOwner(file, folder); !owned) return fail(owned.error());

  // Waits for its turn. Without the gate, two processes starting together could both probe before
  // either holds, and both would report that nobody was there.
  auto gate = lockOf(F_WRLCK, gateByte);
  if (auto closed = recordLock(file, F_OFD_SETLKW, gate); !closed) return fail(closed.error());
  // The probe asks for a write lock because that conflicts with the read locks of other holders; a
  // read probe would miss them. F_OFD_GETLK takes no lock: it sets `l_type` to F_UNLCK when
  // nothing conflicts.
  auto probe = lockOf(F_WRLCK, holderByte);
  status done = recordLock(file, F_OFD_GETLK, probe);
  if (done) {
    presence->existed = probe.l_type != F_UNLCK;
    // A read lock is shared, so many processes can be present at once.
    auto hold = lockOf(F_RDLCK, holderByte);
    done = recordLock(file, F_OFD_SETLK, hold);
  }
  // The gate opens on failure too, before `done` is looked at.
  auto open = lockOf(F_UNLCK, gateByte);
  (void)recordLock(file, F_OFD_SETLK, open);
  if (!done) return fail(done.error());
  return installPresence(std::move(presence));
}

bool installPresence::existed() const { return impl_->existed; }

status installPresence::serveFocusRequests(std::function<void()> onFocus) {
  // A second call succeeds and keeps the first callback.
  if (impl_->listener) return {};
  auto listener = focusListener::start(impl_->path, std::move(onFocus));
  if (!listener) return fail(listener.error());
  impl_->listener = std::move(*listener);
  return {};
}

void installPresence::focusExisting(std::string_view) const { sendFocusRequest(impl_->path); }

}  // namespace talvek::platform
