#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "updater/release_manifest.h"

namespace talvek {

// The updater's own folders in the install root.
inline constexpr std::string_view updateBackupFolderName = ".talvek-update-backup";
inline constexpr std::string_view setupBackupFolderName = ".talvek-setup-backup";
// In the stage folder during a rollback: the _internal folder of the failed version.
inline constexpr std::string_view failedInternalName = "failed-internal";
inline constexpr std::string_view internalFolderName = "_internal";

// The release installs itself with a setup program ("inno-setup", "inno-setup-zip").
bool setupRelease(const releaseInfo& release);

// Where the previous version is kept while the release is applied.
std::string_view releaseBackupFolderName(const releaseInfo& release);

// Renames a file or folder of an update durably (and is a kill point of the crash tests).
status moveUpdateItem(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether anything is at path, without following a link there; an error other than a
// missing name is returned.
result<bool> updateItemPresent(const std::filesystem::path& path);

// The stage folder of the install root, where a rollback puts the failed version's items
// aside: created (owner-only) when missing, and checked with updateSafeDirectory.
result<std::filesystem::path> rollbackStageFolder(const std::filesystem::path& root);

// Deletes one of the updater's folders in the install root (the stage folder or one of
// the two backup folders) with everything in it; a missing folder is success. Another
// name gives "Invalid updater cleanup target.". The root and the folder must pass
// updateSafeDirectory, and the whole tree is walked first: a link anywhere in it, or an
// entry that cannot be examined, gives "Linked updater cleanup entries refused." and
// nothing is deleted.
status removeOwnedUpdateFolder(const std::filesystem::path& root, std::string_view name);

// Puts the previous version of an archive update back from the backup folder: its
// _internal (the one in the install root, if any, goes to "failed-internal" in the stage
// folder; one left there from an earlier rollback gives "Unfinished rollback needs
// recovery.") and then its launcher. Each item leaves the backup folder as it is
// restored, so a rollback cut short continues where it stopped when run again. Without
// a backup folder there is nothing to do.
status rollbackPOSUpdate(const std::filesystem::path& root);

// The rollback for the release's format: rollbackSetupUpdate for the setup formats
// ("inno-setup", "inno-setup-zip"), rollbackPOSUpdate for every other.
status rollbackReleaseUpdate(const std::filesystem::path& root, const releaseInfo& release);

}  // namespace talvek
