/*
 * Settles which folder a run works in and derives the lock name from a folder. Both use cleanPath,
 * so spellings that clean to the same path share one name.
 */
#include "launcher/workspace.h"

#include <system_error>

#include "base/digest.h"
#include "base/lower_case.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"

namespace talvek {

// An imported folder wins over data, and data over the active company.
result<std::filesystem::path> resolveWorkspace(std::string_view importedFolder,
                                               std::string_view data) {
  std::filesystem::path workspace;
  if (!importedFolder.empty()) {
    workspace = platform::pathFromUTF8(importedFolder);
  } else if (!data.empty()) {
    workspace = platform::pathFromUTF8(data);
  } else {
    auto productFolder = documentsProductFolder();
    if (!productFolder) return productFolder;
    workspace = activeCompanyWorkspace(*productFolder);
  }
  std::error_code failed;
  // Makes a relative folder absolute against the current directory, so the result no longer
  // depends on it.
  workspace = std::filesystem::absolute(workspace, failed);
  if (failed) return fail(failed.message(), failed.value());
  workspace = platform::pathFromUTF8(cleanPath(platform::utf8FromPath(workspace)));
  if (auto created = platform::createPrivateFolder(workspace); !created) {
    return fail(wrap("Could not create the workspace folder " + platform::utf8FromPath(workspace),
                     created.error()));
  }
  return workspace;
}

// In Windows style, C:\Shop and c:\shop give the same name. Hashing fixes its length and keeps the
// path's own backslashes out of it.
std::string workspaceMutex(std::string_view workspace, pathStyle style) {
  std::string clean = cleanPath(workspace, style);
  // POSIX file systems tell letter case apart: "Shop" and "shop" are two workspaces.
  if (style == pathStyle::windows) clean = lowerCaseText(clean);
  return "Local\\TALVEK_POS_" + sha256Hex(clean);
}

}  // namespace talvek
