#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// A named lock that one process at a time holds, released by the system when the holder
// ends, however it ends.
//   Windows: a named mutex created with the name as given (for example
//     "Local\TALVEK_POS_..."); it is never waited on: holding it means having created it.
//   Linux: an exclusive flock on a file named after the part of the name after its last
//     '\' in the per-user runtime folder: $XDG_RUNTIME_DIR, else /tmp/talvek-pos-UID,
//     which is created owner-only and must be the user's own, owner-only folder.
class instanceLock {
 public:
  enum class state { held, heldByAnother };

  // The lock, held by this process unless another one holds it. An error when the lock
  // cannot be made at all; callers may go on without it.
  static result<instanceLock> acquire(std::string_view name);

  instanceLock(instanceLock&&) noexcept;
  instanceLock& operator=(instanceLock&&) noexcept;
  // Releases the lock and stops serving focus requests.
  ~instanceLock();

  state current() const;

  // Linux: while the lock is held, each focus request of a later launch
  // (focusLockHolder) runs onFocus on a listener thread of the lock. Windows: later
  // launches find the window themselves, so there is nothing to serve.
  status serveFocusRequests(std::function<void()> onFocus);

 private:
  struct impl;
  explicit instanceLock(std::unique_ptr<impl> held);
  std::unique_ptr<impl> impl_;
};

// Asks the holder of the named lock to show its window in front. Windows: the top-level
// window titled windowTitle is restored when minimised and brought to the foreground;
// Linux: a focus request goes to the holder's listener. Failures are ignored: there may
// be no window yet.
void focusLockHolder(std::string_view name, std::string_view windowTitle);

}  // namespace talvek::platform
