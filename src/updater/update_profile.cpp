/*
 * Captures the environment variables that describe a user's profile and judges whether such a set
 * is acceptable. Both directions go by the table from updateProfileVariables, which each system
 * defines for itself, so a variable added there is captured and accepted without a change here.
 */
#include "updater/update_profile.h"

#include <algorithm>

#include "base/path_clean.h"
#include "platform/current_process.h"
#include "platform/environment.h"

namespace talvek {
namespace {

constexpr std::size_t profileValueLimit = 32760;

const updateProfileVariable* findVariable(std::string_view name) {
  auto variables = updateProfileVariables();
  auto found = std::ranges::find(variables, name, &updateProfileVariable::name);
  // The pointer stays valid after the span is gone, because the tables behind it are static.
  return found == variables.end() ? nullptr : &*found;
}

}  // namespace

updateEnvironment captureUpdateEnvironment() {
  updateEnvironment captured;
  for (const auto& variable : updateProfileVariables()) {
    auto value = platform::environmentVariable(variable.name);
    if (value && !value->empty()) captured.emplace(variable.name, *value);
  }
  return captured;
}

bool validUpdateEnvironment(const updateEnvironment& environment) {
  // This pass judges only the entries that are present; an empty set gets through it and fails
  // below on the required variables.
  for (const auto& [name, value] : environment) {
    const updateProfileVariable* variable = findVariable(name);
    if (variable == nullptr || value.find('\0') != std::string::npos ||
        value.size() > profileValueLimit)
      return false;
    if (variable->path && !isAbsolutePath(value)) return false;
  }
  return std::ranges::all_of(updateProfileVariables(), [&](const updateProfileVariable& v) {
    return !v.required || environment.contains(std::string(v.name));
  });
}

result<std::string> updateCurrentSID() { return platform::currentUserSID(); }

}  // namespace talvek
