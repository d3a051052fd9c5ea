#include <chrono>

#include "platform/child_process.h"
#include "window/bridge_folder.h"

namespace talvek {

status openFolderWindow(const std::filesystem::path& folder) {
  // setsid --fork returns as soon as xdg-open runs in its own session, so the child is
  // collected at once and the file manager outlives neither a wait nor a zombie.
  platform::childSpec command;
  command.program = "/usr/bin/setsid";
  command.arguments = {"--fork", "xdg-open", folder.string()};
  auto child = platform::launchHidden(command);
  if (!child) return fail(child.error());
  (void)child->wait(std::chrono::seconds(10));
  return {};
}

}  // namespace talvek
