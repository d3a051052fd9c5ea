#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// The presence of the programs of one install: every running application of the install
// and its update helper hold it at once; each learns, as it takes it, whether another
// holder was there first. The system releases a holder's share when it ends, however it
// ends.
//   Windows: the named mutex name (for example "Local\TALVEK_POS_INSTALL_..."), created
//     not owned and not inheritable, with the protected access list
//     "D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;<the current user's SID>)"; another holder was
//     there when CreateMutexW reports ERROR_ALREADY_EXISTS.
//   Linux: open-file-description record locks on the file named after the part of name
//     after its last '\' with ".lock" added, in lockFolder: every holder keeps a read
//     lock on byte 1; a new holder first takes a write lock on byte 0, which serialises
//     the takers, asks whether anyone holds byte 1, takes its own read lock and lets go
//     of byte 0, so two programs started at the same instant never both see themselves
//     first. The file is the user's own: a root process that creates it hands it to the
//     owner of lockFolder. Without a lockFolder the user's runtime folder is used.
class installPresence {
 public:
  static result<installPresence> take(std::string_view name,
                                      const std::filesystem::path& lockFolder);

  installPresence(installPresence&&) noexcept;
  installPresence& operator=(installPresence&&) noexcept;
  // Lets go of the presence and stops serving focus requests.
  ~installPresence();

  // Whether another program held the presence when this one took it.
  bool existed() const;

  // Linux: runs onFocus on a thread of its own for each focus request of a later
  // application (focusExisting); only one holder can serve, the first that asks.
  // Windows: later applications find the window themselves; nothing to serve.
  status serveFocusRequests(std::function<void()> onFocus);

  // Brings the first application's window to the front. Windows: the top-level window
  // titled windowTitle is restored and brought to the foreground; Linux: a focus
  // request to the holder that serves them. Failures are ignored.
  void focusExisting(std::string_view windowTitle) const;

 private:
  struct impl;
  explicit installPresence(std::unique_ptr<impl> held);
  std::unique_ptr<impl> impl_;
};

}  // namespace talvek::platform
