#include "desktop/xdg_open_linux.h"

#include <chrono>

#include "platform/child_process.h"

namespace talvek {

status startXdgOpen(const std::string& target) {
  // setsid --fork returns as soon as xdg-open runs in its own session, so the child is
  // collected at once and the opened program outlives neither a wait nor a zombie.
  platform::childSpec command;
  command.program = "/usr/bin/setsid";
  command.arguments = {"--fork", "xdg-open", target};
  auto child = platform::launchHidden(command);
  if (!child) return fail(child.error());
  (void)child->wait(std::chrono::seconds(10));
  return {};
}

}  // namespace talvek
