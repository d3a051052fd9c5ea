#pragma once

// Linux only, used by the lock files of instance_lock and install_presence.

#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.h"

namespace talvek::platform {

// The per-user folder for lock files: $XDG_RUNTIME_DIR when it holds an absolute path,
// else /tmp/talvek-pos-UID, created owner-only, which must be the user's own, owner-only
// folder (/tmp is shared with every user).
result<std::filesystem::path> userRuntimeFolder();

// Focus requests of later launches to the holder of a lock file, over an abstract socket
// named after the lock file's path: it holds no file (a folder may be too long for a
// socket path) and goes away with its holder. Other users can reach the name, so both
// ends check that the peer is the same user.
class focusListener {
 public:
  // Listens on the channel of lockFile, running onFocus on a thread of its own for each
  // request; an error when the channel is taken or cannot be made.
  static result<std::unique_ptr<focusListener>> start(const std::filesystem::path& lockFile,
                                                      std::function<void()> onFocus);
  // Stops listening and waits for the thread.
  ~focusListener();

 private:
  struct impl;
  explicit focusListener(std::unique_ptr<impl> running);
  std::unique_ptr<impl> impl_;
};

// Sends one focus request to the listener of lockFile, if there is one of this user.
void sendFocusRequest(const std::filesystem::path& lockFile);

}  // namespace talvek::platform
