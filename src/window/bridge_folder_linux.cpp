#include "window/bridge_folder.h"
#include "window/xdg_open_linux.h"

namespace talvek {

status openFolderWindow(const std::filesystem::path& folder) {
  return startXdgOpen(folder.string());
}

}  // namespace talvek
