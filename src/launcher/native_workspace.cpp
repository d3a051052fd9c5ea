/*
 * Repeats the folder browser until a folder holds shop.sqlite or the user cancels; both dialogs
 * are passed in as functions, so the loop itself needs no screen.
 */
#include "launcher/native_workspace.h"

#include <system_error>

#include "launcher/message.h"

namespace talvek {

std::filesystem::path chooseExistingWorkspace(const folderBrowse& browse,
                                              const messageBox& message) {
  for (;;) {
    platform::folderChoice choice = browse(chooseWorkspaceInstruction);
    switch (choice.answer) {
      case platform::folderChoice::kind::cancelled:
        return {};
      case platform::folderChoice::kind::unusable:
        // Continues the outer loop, whereas the break below leaves only the switch and goes on to
        // the database check.
        continue;
      case platform::folderChoice::kind::chosen:
        break;
    }
    // With an error code exists does not throw: a folder that cannot be examined counts as one
    // without the database.
    std::error_code failed;
    if (std::filesystem::exists(choice.folder / "shop.sqlite", failed)) return choice.folder;
    message("TALVEK POS", "Choose the workspace folder that contains your shop.sqlite database.");
  }
}

std::filesystem::path chooseExistingWorkspace() {
  platform::folderBrowser browser;
  return chooseExistingWorkspace(
      [&browser](const std::string& instruction) { return browser.browse(instruction); }, message);
}

}  // namespace talvek
