/*
 * Derives an install root's presence name and takes the presence under it, with a lock folder when
 * the update cache is usable.
 */
#include "updater/update_presence.h"

#include "platform/atomic_file.h"
#include "updater/update_cache.h"
#include "updater/update_records.h"

namespace talvek {

std::string updatePresenceName(const std::filesystem::path& root) {
  auto absolute = absoluteUpdatePath(root);
  return "Local\\TALVEK_POS_INSTALL_" + updateCacheIdentity(absolute ? *absolute : root);
}

result<platform::installPresence> updatePresence(const std::filesystem::path& root,
                                                 std::string_view updateCacheBinding) {
  // Stays empty if a step fails, which is not an error here. The folder must be created before it
  // can be checked.
  std::filesystem::path lockFolder;
  if (auto cache = updateCache(root, updateCacheBinding);
      cache && platform::createPrivateFolder(*cache) && updateSafeDirectory(*cache))
    lockFolder = *cache;
  return platform::installPresence::take(updatePresenceName(root), lockFolder);
}

void updateFocusExisting(const platform::installPresence& presence) {
  presence.focusExisting("TALVEK POS");
}

}  // namespace talvek
