// A process of a tree for the process tree tests. Its arguments: the file to write its
// process id into, then any number of children to start, each "PROGRAM" or
// "PROGRAM>GRANDCHILD>...", started with "PROGRAM.pid" and the rest of its chain. It
// then sleeps for a minute.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/program_entry.h"
#include "platform/child_process.h"
#include "platform/path_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

long long processId() {
#ifdef _WIN32
  return GetCurrentProcessId();
#else
  return getpid();
#endif
}

int run(const std::vector<std::string>& args) {
  using namespace talvek::platform;
  if (args.empty()) return 2;
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string program = args[i];
    std::string rest;
    if (auto split = program.find('>'); split != std::string::npos) {
      rest = program.substr(split + 1);
      program.resize(split);
    }
    childSpec spec{.program = pathFromUTF8(program), .arguments = {program + ".pid"}};
    if (!rest.empty()) spec.arguments.push_back(rest);
    if (!launchHidden(spec)) return 3;
  }
  // Written last and renamed into place, so a test that sees the file sees the children
  // started.
  auto pidFile = pathFromUTF8(args[0]);
  auto part = std::filesystem::path(pidFile) += ".part";
  std::ofstream(part) << processId();
  std::filesystem::rename(part, pidFile);
  std::this_thread::sleep_for(std::chrono::minutes(1));
  return 0;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
