#pragma once

#include <filesystem>
#include <string>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_cache.h"

namespace talvek {

// The variable that names the per-user cache folder.
#ifdef _WIN32
inline constexpr const char* cacheFolderVariable = "LOCALAPPDATA";
#else
inline constexpr const char* cacheFolderVariable = "XDG_CACHE_HOME";
#endif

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
