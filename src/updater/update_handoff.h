#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "base/build_info.h"
#include "base/error.h"
#include "platform/elevated_launch.h"

namespace talvek {

// What the hand-off works with besides the install root.
struct handoffSettings {
  std::string key = updatePublicKey;  // verifies the queued release
  std::string updateCacheBinding;     // the process's --update-cache, as given
  bool dark = false;                  // the remembered appearance for the update window
  platform::elevationSettings elevation;
  std::chrono::system_clock::time_point (*now)() = &std::chrono::system_clock::now;
  // How long the helper has to confirm that it took over.
  std::chrono::milliseconds helperReadyLimit = std::chrono::seconds(10);
};

inline constexpr const char* helperCopyName = "TALVEK POS Update.exe";
inline constexpr const char* helperReadyFileName = "helper-ready.json";

// Hands the release queued in the root's update cache to the update helper: places and
// verifies the helper copy ("TALVEK POS Update.exe" in the cache), holds it and the
// folders above it, writes the install plan with a fresh token, starts the helper (with
// administrator approval for a setup release or a root this user cannot change) and
// waits up to 10 seconds for its "helper-ready.json" with that token. True: the helper
// took over and the caller must end the application. False without an error: nothing to
// hand off (no usable cache, or no queued release: with recovery a release of this
// version counts too). With recovery the source launcher may come from the backup folder
// of the interrupted update, and the old plan must name its digest. args are the
// application's own: each "--choose-workspace", or "--data" or "--update-cache" with a
// value.
result<bool> startPendingUpdate(const std::filesystem::path& root,
                                const std::vector<std::string>& args, bool recovery,
                                const handoffSettings& settings = {});

}  // namespace talvek
