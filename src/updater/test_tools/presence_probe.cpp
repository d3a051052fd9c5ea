// Takes the install presence of a root as an application would, for the presence tests.
// Arguments: ROOT BINDING START [serve|focus]
//   BINDING  the update cache binding, "-" for none
//   START    Unix milliseconds to wait for before taking it, so that several probes take
//            it at the same instant
//   serve    answer focus requests by printing "focused"
//   focus    when another holder was first, ask it for focus
// Prints "first" or "existed" (or "error: TEXT") and holds the presence until its
// standard input ends.
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "base/program_entry.h"
#include "platform/path_text.h"
#include "updater/update_presence.h"

namespace {

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int run(const std::vector<std::string>& args) {
  using namespace talvek;
  if (args.size() < 3) return 2;
  std::string binding = args[1] == "-" ? "" : args[1];
  auto start =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(std::stoll(args[2])));
  std::this_thread::sleep_until(start);
  auto presence = updatePresence(platform::pathFromUTF8(args[0]), binding);
  if (!presence) {
    say("error: " + presence.error().text);
    return 1;
  }
  say(presence->existed() ? "existed" : "first");
  std::string mode = args.size() > 3 ? args[3] : "";
  if (mode == "serve") (void)presence->serveFocusRequests([] { say("focused"); });
  if (mode == "focus" && presence->existed()) updateFocusExisting(*presence);
  std::string ignored;
  while (std::getline(std::cin, ignored)) {
  }
  return 0;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
