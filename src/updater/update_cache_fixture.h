#pragma once

#include <filesystem>
#include <string>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_cache.h"
#include "updater/update_cache_binding.h"

namespace talvek {

// The variable that names the per-user cache folder.
#ifdef _WIN32
inline constexpr const char* cacheFolderVariable = "LOCALAPPDATA";
#else
inline constexpr const char* cacheFolderVariable = "XDG_CACHE_HOME";
#endif

// Binds the process to an update cache folder for the life of the object.
class scopedUpdateCacheBinding {
 public:
  explicit scopedUpdateCacheBinding(const std::filesystem::path& folder) {
    setUpdateCacheBinding(platform::utf8FromPath(folder));
  }
  ~scopedUpdateCacheBinding() { setUpdateCacheBinding({}); }
  scopedUpdateCacheBinding(const scopedUpdateCacheBinding&) = delete;
  scopedUpdateCacheBinding& operator=(const scopedUpdateCacheBinding&) = delete;
};

// An install root and a per-user cache folder of their own, in a test folder.
struct updateCacheFixture {
  platform::testFolder folder;
  platform::scopedVariable localData{cacheFolderVariable, platform::utf8FromPath(folder / "local")};

  updateCacheFixture() { std::filesystem::create_directories(root()); }

  std::filesystem::path root() const { return folder / "TALVEK POS"; }
  std::filesystem::path defaultCache() const {
    return folder / "local" / "TALVEK POS" / "updates" / updateCacheIdentity(root());
  }
};

}  // namespace talvek
