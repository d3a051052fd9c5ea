/*
 * Runs the elevation command with the program and its arguments appended, then polls until the
 * outcome is known. The command's process either ends, and its exit status decides, or takes on
 * the program's name, which shows that the approval was given. The loop has no time limit, because
 * a user may leave the prompt open.
 */
#include <chrono>
#include <fstream>
#include <thread>

#include "platform/child_process.h"
#include "platform/elevated_launch.h"

namespace talvek::platform {
namespace {

// The kernel keeps the first 15 bytes of a program's file name as its command name.
constexpr std::size_t commandNameLength = 15;

// Gives an empty name when the file cannot be read, for instance because the process has gone.
std::string commandName(std::int64_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace

result<elevationOutcome> launchElevated(const std::filesystem::path& program,
                                        const std::vector<std::string>& arguments,
                                        const elevationSettings& settings) {
  if (settings.command.empty()) return fail("No command to run a program as administrator.");
  childSpec spec;
  spec.program = settings.command.front();
  spec.arguments.assign(settings.command.begin() + 1, settings.command.end());
  spec.arguments.push_back(program.string());
  spec.arguments.insert(spec.arguments.end(), arguments.begin(), arguments.end());
  spec.workingFolder = program.parent_path();
  auto started = launchHidden(spec);
  if (!started) return fail(started.error());

  // Cut as the kernel cuts it, or a long name would never match: "talvek-launcher-helper" is
  // compared as "talvek-launcher".
  const std::string running = program.filename().string().substr(0, commandNameLength);
  for (;;) {
    // A zero wait polls without blocking. The exit is looked at before the name, so a command that
    // has ended is judged by its status.
    auto ended = started->wait(std::chrono::milliseconds(0));
    if (!ended) return fail(ended.error());
    if (*ended) {
      if (**ended == 0) return elevationOutcome::started;
      if (**ended == 126 || **ended == 127) return elevationOutcome::declined;
      return fail("The program could not be started as administrator (exit status " +
                  std::to_string(**ended) + ").");
    }
    // A process keeps its id when it replaces itself with another program, so the id of the
    // command also finds the program.
    if (commandName(started->id()) == running) return elevationOutcome::started;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace talvek::platform
