#include "browser/browser_access.h"

namespace talvek {

// WebKitGTK comes from the system and reads its own files; there is nothing to grant.
status ensureBrowserSandboxAccess(const std::filesystem::path&) { return {}; }

}  // namespace talvek
