/*
 * Turns an install plan into JSON and back, and checks launch arguments against a short list of
 * options. When reading, readUpdateJSON fills the plain fields directly, while user_env and args
 * first land in generic JSON containers whose elements are checked and copied here. The key names
 * are spelled out on both sides, so a new field has to be added to the writer and the reader
 * alike.
 */
#include "updater/install_plan.h"

#include "base/json_record.h"
#include "updater/update_records.h"

namespace talvek {

nlohmann::json installPlanJSON(const updateInstallPlan& plan) {
  nlohmann::json value = {
      {"root", plan.root},     {"token", plan.token}, {"helper_sha", plan.helperSHA},
      {"parent", plan.parent}, {"args", plan.args},   {"dark", plan.dark}};
  if (!plan.userEnv.empty()) value["user_env"] = plan.userEnv;
  if (!plan.userSID.empty()) value["user_sid"] = plan.userSID;
  return value;
}

status writeInstallPlan(const std::filesystem::path& cacheFolder, const updateInstallPlan& plan) {
  return writeUpdateJSON(cacheFolder / installPlanFileName, installPlanJSON(plan));
}

result<updateInstallPlan> readInstallPlan(const std::filesystem::path& cacheFolder) {
  updateInstallPlan plan;
  jsonObject userEnv;
  jsonArray args;
  if (auto read = readUpdateJSON(cacheFolder / installPlanFileName, {{"user_env", userEnv},
                                                                     {"user_sid", plan.userSID},
                                                                     {"root", plan.root},
                                                                     {"token", plan.token},
                                                                     {"helper_sha", plan.helperSHA},
                                                                     {"parent", plan.parent},
                                                                     {"args", args},
                                                                     {"dark", plan.dark}});
      !read)
    return fail(read.error());
  // The kind is checked before get, which throws on a value that is not a string; this way a
  // number such as {"HOME":7} becomes an ordinary error.
  for (const auto& [name, value] : userEnv) {
    if (!value.is_string()) return fail("Invalid update installation plan.");
    plan.userEnv.emplace(name, value.get<std::string>());
  }
  for (const auto& value : args) {
    if (!value.is_string()) return fail("Invalid update installation plan.");
    plan.args.push_back(value.get<std::string>());
  }
  return plan;
}

// An empty list is accepted, and options may repeat and come in any order.
bool acceptedUpdateLaunchArguments(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--choose-workspace") continue;
    // The value is skipped unseen, so "--data" "--data" passes with the second as the value. A
    // lone "--data" at the end has no value and falls through to the refusal.
    if ((args[i] == "--data" || args[i] == "--update-cache") && i + 1 < args.size()) {
      ++i;
      continue;
    }
    return false;
  }
  return true;
}

}  // namespace talvek
