/*
 * Decides whether a setup's state record belongs to a given update, and puts a kept installation
 * back by renames. The two entry points share only the backup folder: setupRecoveryIdentity reads
 * the record in it and changes nothing, while rollbackSetupUpdate hands each kept item to restore.
 * Progress is recorded nowhere but in which items still exist, so a repeated call finds its place
 * from the folders themselves.
 */
#include "updater/setup_rollback.h"

#include <algorithm>
#include <string>
#include <vector>

#include "base/digest.h"
#include "package/package_integrity.h"
#include "platform/file.h"
#include "updater/update_package.h"
#include "updater/update_records.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t stateLimit = 1024;

bool whiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The results are views into text, so the caller must keep the text while using them.
std::vector<std::string_view> fields(std::string_view text) {
  std::vector<std::string_view> found;
  while (!text.empty()) {
    const auto start = std::ranges::find_if_not(text, whiteSpace) - text.begin();
    text.remove_prefix(std::size_t(start));
    // White space at the end leaves nothing here; without this stop it would add an empty field.
    if (text.empty()) break;
    const auto length = std::ranges::find_if(text, whiteSpace) - text.begin();
    found.push_back(text.substr(0, std::size_t(length)));
    text.remove_prefix(std::size_t(length));
  }
  return found;
}

status restore(const fs::path& root, const fs::path& backup, const fs::path& stage,
               std::string_view name) {
  auto kept = updateItemPresent(backup / name);
  if (!kept) return fail(kept.error());
  // An item absent from the backup is already back or was never kept, so the current one must
  // stay.
  if (!*kept) return {};
  auto current = updateItemPresent(root / name);
  if (!current) return fail(current.error());
  // A run cut short between the two renames leaves no current item, and then only the second
  // rename remains.
  if (*current) {
    const fs::path aside = stage / (std::string(failedSetupPrefix) + std::string(name));
    auto taken = updateItemPresent(aside);
    // Checked before anything moves, so a taken name leaves both the current and the kept item in
    // place.
    if (!taken || *taken) return fail("Interrupted setup rollback needs recovery.");
    if (auto moved = moveUpdateItem(root / name, aside); !moved) return moved;
  }
  return moveUpdateItem(backup / name, root / name);
}

}  // namespace

bool setupRecoveryIdentity(const fs::path& root, const releaseInfo& release,
                           std::string_view helperDigest, std::string_view launcherDigest) {
  auto state = openVerifiedFile(root / setupBackupFolderName / setupStateFileName);
  if (!state) return false;
  auto text = readAtMost(*state, stateLimit);
  // A full 1024 bytes could be the start of a longer file, so only shorter text counts.
  if (!text || text->size() >= stateLimit) return false;
  const auto parts = fields(*text);
  return parts.size() == 3 && parts[0] == release.version && parts[1] == launcherDigest &&
         parts[2] == helperDigest && isSha256Hex(launcherDigest) && isSha256Hex(helperDigest);
}

status rollbackSetupUpdate(const fs::path& root) {
  if (auto safe = updateSafeDirectory(root); !safe) return safe;
  const fs::path backup = root / setupBackupFolderName;
  auto kept = updateItemPresent(backup);
  if (!kept) return fail(kept.error());
  if (!*kept) return {};
  // Comes after the presence check, since a missing backup is a success and not an error.
  if (auto safe = updateSafeDirectory(backup); !safe) return safe;
  auto stage = rollbackStageFolder(root);
  if (!stage) return fail(stage.error());
  for (std::string_view name : {internalFolderName, updateLauncherName}) {
    if (auto restored = restore(root, backup, *stage, name); !restored) return restored;
  }
  return {};
}

}  // namespace talvek
