/*
 * Forwards the desktop actions to the free functions that carry them out, adding the owner window
 * for the two dialogs.
 */
#include "desktop/desktop_services.h"

#include "desktop/desktop_dialogs.h"
#include "desktop/folder_window.h"
#include "platform/printer_list.h"

namespace talvek {

// The talvek:: is needed because the member name hides the free function. owner_ is asked on each
// call, so it must hold a callable.
result<jsonValue> systemDesktopServices::logoDialog() { return talvek::logoDialog(owner_()); }

result<std::filesystem::path> systemDesktopServices::saveDialog(const std::string& suggestedName) {
  return talvek::saveDialog(owner_(), suggestedName);
}

result<std::vector<std::string>> systemDesktopServices::printerNames() {
  return platform::printerNames();
}

status systemDesktopServices::openFolder(const std::filesystem::path& folder) {
  return openFolderWindow(folder);
}

jsonValue systemDesktopServices::externalLink(std::string_view action,
                                              const supportLink& supportURL) {
  return desktopExternalLink(action, supportURL);
}

}  // namespace talvek
