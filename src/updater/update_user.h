#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/update_user.h"

namespace talvek {

// The update helper keeps the user who started the update, and that user's profile
// variables, for the rest of its process, so that every program it starts runs as that
// user and never with the helper's own rights. Kept before the update window opens and
// released after it has closed; launches may come from any thread meanwhile.
void retainUpdateUser(platform::updateUser user, std::map<std::string, std::string> profile);
void releaseUpdateUser();
bool updateUserRetained();

// The environment of a program started as the original user: the user's default
// entries whose names (upper-cased, up to the first "=") are not among the profile
// variables, in order, followed by each profile variable as "NAME=value".
std::vector<std::string> originalUserEnvironment(const std::vector<std::string>& defaults,
                                                 const std::map<std::string, std::string>& profile);

// Starts the program as the retained user with originalUserEnvironment. Errors: "The
// original Windows user is unavailable. The application will not reopen as
// administrator." when no user is retained, "The original Windows profile environment
// is unavailable." when the profile variables break validUpdateEnvironment, or the
// system's.
result<platform::childProcess> launchOriginalUpdateUser(const std::filesystem::path& program,
                                                        const std::vector<std::string>& arguments);

}  // namespace talvek
