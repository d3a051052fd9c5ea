#include "desktop/xdg_open_linux.h"

#include <chrono>
#include <system_error>
#include <thread>

#include "platform/child_process.h"

namespace talvek {
namespace {

// xdg-open hands the target to the desktop's opener and ends; without a desktop it runs
// a browser itself and stays until that ends.
constexpr std::chrono::seconds handOverLimit{5};

}  // namespace

status startXdgOpen(const std::string& target) {
  return startXdgOpenWith("/usr/bin/xdg-open", target);
}

status startXdgOpenWith(const std::filesystem::path& program, const std::string& target) {
  // setsid execs the program in a session of its own (a spawned child leads no process
  // group, so it does not fork) and, with --wait, passes on its exit status.
  platform::childSpec command;
  command.program = "/usr/bin/setsid";
  command.arguments = {"--wait", program.string(), target};
  auto child = platform::launchHidden(command);
  if (!child) return fail(child.error());
  auto ended = child->wait(handOverLimit);
  if (!ended) return fail(ended.error());
  if (!*ended) {
    try {
      std::thread([running = std::move(*child)]() mutable { (void)running.wait(); }).detach();
    } catch (const std::system_error&) {
      // Without a thread it stays a zombie once it ends; the opening itself went ahead.
    }
    return {};
  }
  if (**ended != 0)
    return fail(program.filename().string() + " failed with exit status " +
                std::to_string(**ended) + ".");
  return {};
}

}  // namespace talvek
