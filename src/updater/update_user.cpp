/*
 * Keeps one user with that user's profile variables in a process-wide shared pointer and starts
 * programs as that user. Retaining and releasing replace the pointer under a mutex, while a launch
 * takes its own reference and then works without the lock. The environment of the new program is
 * the user's default one with the profile variables put in place of entries of the same name.
 */
#include "updater/update_user.h"

#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "updater/update_profile.h"

namespace talvek {
namespace {

struct retainedUser {
  platform::updateUser user;
  std::map<std::string, std::string> profile;
};

// Held by the update helper's process only; shared so that a launch in progress keeps
// the user's token open even while the helper releases it.
std::mutex retainedLock;
// Null while no user is retained. The object it points to is const, so launches on several threads
// can read it without the lock.
std::shared_ptr<const retainedUser> retained;

// Windows compares variable names without regard to letter case.
std::string upperCaseName(std::string_view name) {
  std::string upper(name);
  for (char& c : upper) {
    // Only ASCII letters change, whatever the locale; the bytes of other UTF-8 characters pass
    // through as they are.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return upper;
}

std::shared_ptr<const retainedUser> currentRetained() {
  std::lock_guard lock(retainedLock);
  return retained;
}

}  // namespace

void retainUpdateUser(platform::updateUser user, std::map<std::string, std::string> profile) {
  auto kept = std::make_shared<const retainedUser>(std::move(user), std::move(profile));
  std::lock_guard lock(retainedLock);
  retained = std::move(kept);
}

void releaseUpdateUser() {
  // Declared before the lock and so destroyed after it: if this was the last reference, the user
  // is let go with the mutex already free.
  std::shared_ptr<const retainedUser> dropped;
  std::lock_guard lock(retainedLock);
  dropped.swap(retained);
}

bool updateUserRetained() { return currentRetained() != nullptr; }

std::vector<std::string> originalUserEnvironment(
    const std::vector<std::string>& defaults, const std::map<std::string, std::string>& profile) {
  std::set<std::string> replaced;
  for (const auto& [name, value] : profile) replaced.insert(upperCaseName(name));
  std::vector<std::string> entries;
  for (const auto& entry : defaults) {
    // Without a "=" find returns npos and the whole entry counts as the name. An entry such as
    // "=C:=C:\" has an empty name and stays unless the profile has an empty name too.
    if (!replaced.contains(upperCaseName(entry.substr(0, entry.find('='))))) {
      entries.push_back(entry);
    }
  }
  for (const auto& [name, value] : profile) entries.push_back(name + "=" + value);
  return entries;
}

result<platform::childProcess> launchOriginalUpdateUser(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments) {
  // This reference keeps the user alive until the launch has returned, even if releaseUpdateUser
  // runs on another thread in between.
  auto kept = currentRetained();
  if (!kept) {
    return fail(
        "The original Windows user is unavailable. The application will not reopen as "
        "administrator.");
  }
  auto defaults = platform::updateUserEnvironment(kept->user);
  if (!defaults) return fail(defaults.error());
  if (!validUpdateEnvironment(kept->profile)) {
    return fail("The original Windows profile environment is unavailable.");
  }
  return platform::launchAsUpdateUser(kept->user, program, arguments,
                                      originalUserEnvironment(*defaults, kept->profile));
}

}  // namespace talvek
