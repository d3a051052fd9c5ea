#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/error.h"

namespace talvek {

// install.json in the update cache: what the app hands the update helper, and what the
// updated app and a later recovery check their restart against.
struct updateInstallPlan {
  std::map<std::string, std::string> userEnv;  // the app user's profile variables
  std::string userSID;                         // Windows: S-1-5-...; Linux: the uid
  std::string root;                            // the install root
  std::string token;                           // 32 lower-case hexadecimal digits
  std::string helperSHA;                       // SHA-256 of the helper copy
  std::uint32_t parent = 0;                    // process id of the app that wrote it
  std::vector<std::string> args;               // the updated app's arguments
  bool dark = false;                           // the update window's appearance
};

inline constexpr const char* installPlanFileName = "install.json";

// The plan's JSON form: user_env and user_sid are left out when empty.
nlohmann::json installPlanJSON(const updateInstallPlan& plan);

// Writes install.json in the cache folder atomically (writeUpdateJSON).
status writeInstallPlan(const std::filesystem::path& cacheFolder, const updateInstallPlan& plan);

// Reads install.json from the cache folder (readUpdateJSON); every value of user_env and
// args must be text, else "Invalid update installation plan.".
result<updateInstallPlan> readInstallPlan(const std::filesystem::path& cacheFolder);

// The only arguments an update passes to the updated app: each "--choose-workspace", or
// "--data" or "--update-cache" followed by its value.
bool acceptedUpdateLaunchArguments(const std::vector<std::string>& args);

}  // namespace talvek
