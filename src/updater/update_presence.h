#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/error.h"
#include "platform/install_presence.h"

namespace talvek {

// The presence name of an install root: "Local\TALVEK_POS_INSTALL_" and the root's
// update cache identity (the first 16 bytes of the SHA-256 of the absolute root, cleaned
// and lower-cased, in 32 lower-case hexadecimal digits), so two spellings of one root
// that differ in letter case or a trailing separator share it.
std::string updatePresenceName(const std::filesystem::path& root);

// Takes the presence of the install root (platform::installPresence), held by every
// application of the root and by its update helper; existed() tells whether another
// was there first. On Linux its lock file lives in the root's update cache folder (made
// when missing), which the user's applications and a helper running as root for that
// user both reach; when the root has no usable cache (for example a root reached
// through a link) the user's runtime folder serves the applications instead.
result<platform::installPresence> updatePresence(const std::filesystem::path& root,
                                                 std::string_view updateCacheBinding);

// Brings the running application's window ("TALVEK POS") to the front.
void updateFocusExisting(const platform::installPresence& presence);

}  // namespace talvek
