/*
 * Lets one process at a time hold a name through an exclusive flock on a file. `acquire` tries the
 * lock once without waiting and reports a lost race as a state, not as an error. The holder can
 * then serve focus requests, which `focusLockHolder` sends to the same path worked out from the
 * same name. The file is not deleted on release, because the flock, not the file's existence, is
 * the lock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/focus_channel_linux.h"
#include "platform/handle.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"

namespace talvek::platform {
namespace {

// The lock file for a lock name: the part of the name after its last '\'
// ("Local\NAME" -> "NAME") in the runtime folder.
result<std::filesystem::path> lockFile(std::string_view name) {
  auto folder = userRuntimeFolder();
  if (!folder) return folder;
  auto slash = name.rfind('\\');
  return *folder / std::string(slash == std::string_view::npos ? name : name.substr(slash + 1));
}

}  // namespace

struct instanceLock::impl {
  state current = state::held;
  std::filesystem::path path;
  ownedHandle lockFile;
  // Declared after the lock file, so it is destroyed first: listening ends before the lock is
  // released.
  std::unique_ptr<focusListener> listener;
};

instanceLock::instanceLock(std::unique_ptr<impl> held) : impl_(std::move(held)) {}
instanceLock::instanceLock(instanceLock&&) noexcept = default;
instanceLock& instanceLock::operator=(instanceLock&&) noexcept = default;
instanceLock::~instanceLock() = default;

result<instanceLock> instanceLock::acquire(std::string_view name) {
  auto path = lockFile(name);
  if (!path) return fail(path.error());
  auto lock = std::make_unique<impl>();
  lock->path = *path;
  lock->lockFile =
      ownedHandle(::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!lock->lockFile.valid()) return fail(lastOSError());
  int taken;
  do {
    // flock belongs to the open file description, so a second `acquire` in the same process is
    // refused as well.
    taken = ::flock(descriptor(lock->lockFile), LOCK_EX | LOCK_NB);
  } while (taken != 0 && errno == EINTR);
  if (taken != 0) {
    // EWOULDBLOCK means another holder; any other code is a real failure.
    if (errno != EWOULDBLOCK) return fail(lastOSError());
    lock->lockFile.reset();
    lock->current = state::heldByAnother;
  }
  return instanceLock(std::move(lock));
}

instanceLock::state instanceLock::current() const { return impl_->current; }

status instanceLock::serveFocusRequests(std::function<void()> onFocus) {
  // Without the lock this succeeds and drops the callback, so callers need not check the state
  // first.
  if (impl_->current != state::held || impl_->listener) return {};
  auto listener = focusListener::start(impl_->path, std::move(onFocus));
  if (!listener) return fail(listener.error());
  impl_->listener = std::move(*listener);
  return {};
}

void focusLockHolder(std::string_view name, std::string_view) {
  auto path = lockFile(name);
  if (path) sendFocusRequest(*path);
}

}  // namespace talvek::platform
