#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"
#include "updater/release_manifest.h"

namespace talvek {

// In the folder where a setup program keeps the previous installation for a rollback
// (".talvek-setup-backup"): the record naming the update it belongs to.
inline constexpr std::string_view setupStateFileName = "setup-state.txt";
// What a rollback moves aside in the stage folder is named this and the item's name.
inline constexpr std::string_view failedSetupPrefix = "failed-setup-";

// Whether the setup's "setup-state.txt" vouches for this update: it must be a plain file
// of fewer than 1024 bytes holding exactly three fields separated by white space, the
// release's version, launcherDigest and helperDigest, both digests 64 lower-case
// hexadecimal digits.
bool setupRecoveryIdentity(const std::filesystem::path& root, const releaseInfo& release,
                           std::string_view helperDigest, std::string_view launcherDigest);

// Puts back the installation a setup program kept in ".talvek-setup-backup": for
// "_internal" and then "TALVEK POS.exe", the current item is renamed to
// ".talvek-update-stage/failed-setup-<name>" and the kept one renamed into the install
// root. Without the backup folder there is nothing to do. Every step is a rename, so a
// rollback cut short continues where it stopped when it runs again; an aside name that
// is taken already fails with "Interrupted setup rollback needs recovery.".
status rollbackSetupUpdate(const std::filesystem::path& root);

}  // namespace talvek
