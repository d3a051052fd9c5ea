#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/handle.h"
#include "platform/update_process.h"

namespace talvek::platform {

// The user who started an update, kept so that an update helper, even an elevated one,
// starts the updated application as that user.
struct updateUser {
  // Windows: a primary token with assign-primary, duplicate and query rights.
  ownedHandle token;
  // Linux: the user's ids and the entries of the user database.
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
  std::vector<std::uint32_t> groups;  // supplementary groups
  std::string name, home, shell;
};

// The user of the parent process, when it is the user the plan names (Windows: the
// token user's SID text; Linux: the real uid in decimal; an empty sid never matches):
// "The original Windows user does not match the update plan.". An elevated parent
// gives its ordinary user instead: Windows its linked token; on Linux a parent running
// as root has none. Without one: "The original user's ordinary Windows token could not
// be retained.".
result<updateUser> captureUpdateUser(const openedProcess& parent, std::string_view sid);

// The user's default environment ("NAME=value" entries), not taken from this process:
// Windows CreateEnvironmentBlock; Linux HOME, LOGNAME, PATH, SHELL and USER as a login
// sets them.
result<std::vector<std::string>> updateUserEnvironment(const updateUser& user);

// Starts program as the user with exactly the given environment, in the program's
// folder, without a window and inheriting no handle. Windows: CreateProcessAsUserW on
// the desktop "winsta0\default", and CreateProcessWithTokenW when the first lacks a
// privilege (error 1314). Linux: a root process forks, takes the user's groups, group id
// and user id and then runs the program; any other process can start only its own user.
result<childProcess> launchAsUpdateUser(const updateUser& user,
                                        const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const std::vector<std::string>& environment);

}  // namespace talvek::platform
