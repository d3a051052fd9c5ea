/*
 * Finds out by trial whether the install root can be changed, and starts an update program with
 * administrator approval.
 */
#include "updater/update_permissions.h"

#include "platform/atomic_file.h"
#include "platform/os_error.h"
#include "updater/update_records.h"

namespace talvek {

result<bool> updateNeedsElevation(const std::filesystem::path& root) {
  if (auto safe = updateSafeDirectory(root); !safe) return fail(safe.error());
  auto probe = platform::createTemporaryFile(root, ".talvek-update-permission-");
  if (!probe) {
    if (platform::isAccessDenied(probe.error())) return true;
    return fail(probe.error());
  }
  (void)probe->handle.close();
  // The handle is closed first because Windows can refuse to delete a file that is still open.
  auto removed = platform::removeFile(probe->path);
  if (removed) return false;
  if (platform::isAccessDenied(removed.error())) return true;
  return fail(removed.error());
}

status launchElevatedUpdate(const std::filesystem::path& program,
                            const std::vector<std::string>& arguments,
                            const platform::elevationSettings& settings) {
  auto launched = platform::launchElevated(program, arguments, settings);
  if (!launched) return fail(launched.error());
  // A declined prompt is a successful call with its own outcome, so it is turned into an error
  // here and callers have one failure path.
  if (*launched == platform::elevationOutcome::declined) return fail(elevationCancelledMessage);
  return {};
}

}  // namespace talvek
