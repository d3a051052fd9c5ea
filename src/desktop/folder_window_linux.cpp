/*
 * Passes the folder's path as text to startXdgOpen and returns its status unchanged.
 */
#include "desktop/folder_window.h"
#include "desktop/xdg_open_linux.h"

namespace talvek {

status openFolderWindow(const std::filesystem::path& folder) {
  return startXdgOpen(folder.string());
}

}  // namespace talvek
