/*
 * Puts the previous version back after a failed update and deletes the updater's own folders. The
 * release format selects the setup or the archive rollback. The archive rollback keeps no record
 * of its progress: it looks at which items are still in the backup folder, moves _internal back
 * first and the launcher second, and so can be repeated after an interruption. Deletion is
 * separate and goes from the name check through the folder checks to a full walk for links before
 * the first file is removed.
 */
#include "updater/update_rollback.h"

#include <system_error>

#include "platform/file.h"
#include "platform/os_error.h"
#include "platform/update_replace_file.h"
#include "updater/setup_rollback.h"
#include "updater/update_kill_point.h"
#include "updater/update_package.h"
#include "updater/update_records.h"
#include "updater/update_stage.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// Fails before anything is deleted when an entry below folder is a link or cannot be
// examined.
status refuseLinkedEntries(const fs::path& folder) {
  const error linked{"Linked updater cleanup entries refused."};
  std::error_code failed;
  fs::recursive_directory_iterator walk(folder, fs::directory_options::none, failed);
  for (; !failed && walk != fs::recursive_directory_iterator(); walk.increment(failed)) {
    auto identity = platform::pathIdentity(walk->path());
    if (!identity || identity->kind == platform::fileKind::link) return fail(linked);
  }
  // A failed increment also ends the loop, so the error is checked here; otherwise a half-walked
  // tree would pass as examined.
  if (failed) return fail(platform::osError(failed.value()));
  return {};
}

// The failed version's _internal goes to the stage folder, out of the way of the one
// coming back.
status setFailedInternalAside(const fs::path& root) {
  auto stage = rollbackStageFolder(root);
  if (!stage) return fail(stage.error());
  auto failedThere = updateItemPresent(*stage / failedInternalName);
  if (!failedThere) return fail(failedThere.error());
  // Nothing has been moved at this point, so the root, the backup and the older failed-internal
  // all stay as they were.
  if (*failedThere) return fail("Unfinished rollback needs recovery.");
  return moveUpdateItem(root / internalFolderName, *stage / failedInternalName);
}

}  // namespace

status moveUpdateItem(const fs::path& from, const fs::path& to) {
  auto moved = platform::renameReplacing(from, to);
  // The kill point sits between the rename and the return, so a test can stop the process with the
  // item moved but the caller not yet told.
  TALVEK_UPDATE_KILL_POINT();
  return moved;
}

result<bool> updateItemPresent(const fs::path& path) {
  auto identity = platform::pathIdentity(path);
  if (identity) return true;
  // Only a missing name means absent. Any other failure is passed on, since reading it as absent
  // would make a rollback skip an item that is there.
  if (platform::isNotFound(identity.error())) return false;
  return fail(identity.error());
}

result<fs::path> rollbackStageFolder(const fs::path& root) {
  const fs::path stage = root / updateStageFolderName;
  auto stageThere = updateItemPresent(stage);
  if (!stageThere) return fail(stageThere.error());
  if (!*stageThere) {
    if (auto made = platform::createFolder(stage); !made) return fail(made.error());
  }
  // Checked even when the folder was already there, because items are about to be moved into it.
  if (auto safe = updateSafeDirectory(stage); !safe) return fail(safe.error());
  return stage;
}

bool setupRelease(const releaseInfo& release) {
  return release.format == "inno-setup" || release.format == "inno-setup-zip";
}

std::string_view releaseBackupFolderName(const releaseInfo& release) {
  return setupRelease(release) ? setupBackupFolderName : updateBackupFolderName;
}

status removeOwnedUpdateFolder(const fs::path& root, std::string_view name) {
  // The name is compared exactly and before it is joined to root, so "..", a nested path or
  // another letter case never reaches the deletion.
  if (name != updateStageFolderName && name != updateBackupFolderName &&
      name != setupBackupFolderName)
    return fail("Invalid updater cleanup target.");
  if (auto safe = updateSafeDirectory(root); !safe) return safe;
  const fs::path folder = root / fs::path(name);
  auto there = updateItemPresent(folder);
  if (!there) return fail(there.error());
  if (!*there) return {};
  if (auto safe = updateSafeDirectory(folder); !safe) return safe;
  if (auto checked = refuseLinkedEntries(folder); !checked) return checked;
  std::error_code failed;
  fs::remove_all(folder, failed);
  if (failed) return fail(platform::osError(failed.value()));
  return {};
}

status rollbackPOSUpdate(const fs::path& root) {
  if (auto safe = updateSafeDirectory(root); !safe) return safe;
  const fs::path backup = root / updateBackupFolderName;
  auto backupThere = updateItemPresent(backup);
  if (!backupThere) return fail(backupThere.error());
  if (!*backupThere) return {};
  if (auto safe = updateSafeDirectory(backup); !safe) return safe;

  auto backedUpInternal = updateItemPresent(backup / internalFolderName);
  if (!backedUpInternal) return fail(backedUpInternal.error());
  // While _internal is still in the backup, one in the root belongs to the failed version and goes
  // aside first. If a run stops between the two moves, the next finds none in the root, skips the
  // first move and finishes the second.
  if (*backedUpInternal) {
    auto newInternal = updateItemPresent(root / internalFolderName);
    if (!newInternal) return fail(newInternal.error());
    if (*newInternal) {
      if (auto aside = setFailedInternalAside(root); !aside) return aside;
    }
    if (auto moved = moveUpdateItem(backup / internalFolderName, root / internalFolderName); !moved)
      return moved;
  }

  const fs::path launcher = root / updateLauncherName;
  const fs::path backedUpLauncher = backup / updateLauncherName;
  auto launcherKept = updateItemPresent(backedUpLauncher);
  if (!launcherKept) return fail(launcherKept.error());
  // No kept launcher means it was not backed up or has already been restored, so the one in the
  // root stays.
  if (!*launcherKept) return {};
  // A replacement cut short may have left no launcher in the root at all; the kept one
  // then simply moves back.
  auto launcherThere = updateItemPresent(launcher);
  if (!launcherThere) return fail(launcherThere.error());
  if (!*launcherThere) return moveUpdateItem(backedUpLauncher, launcher);
  auto replaced = platform::updateReplaceFile(launcher, backedUpLauncher, {});
  TALVEK_UPDATE_KILL_POINT();
  return replaced;
}

status rollbackReleaseUpdate(const fs::path& root, const releaseInfo& release) {
  return setupRelease(release) ? rollbackSetupUpdate(root) : rollbackPOSUpdate(root);
}

}  // namespace talvek
