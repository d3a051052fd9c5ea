// Runs runEmbeddedEngine in a process of its own for the embedded engine tests, so that
// an interpreter never starts inside a test program:
//   engine_runtime_probe INSTALL_ROOT ENGINE_ARGUMENT...
// As in the launcher's private modes, a failure is one line on the error output and
// status 1; success is status 0.
#include <cstdio>
#include <string>
#include <vector>

#include "base/program_entry.h"
#include "engine/embedded_engine.h"
#include "platform/path_text.h"

namespace {

int run(const std::vector<std::string>& args) {
  if (args.empty()) {
    std::fputs("usage: engine_runtime_probe INSTALL_ROOT ENGINE_ARGUMENT...\n", stderr);
    return 2;
  }
  auto ran = talvek::runEmbeddedEngine(talvek::platform::pathFromUTF8(args[0]),
                                       std::vector<std::string>(args.begin() + 1, args.end()));
  if (ran) return 0;
  std::fflush(stdout);
  std::fprintf(stderr, "%s\n", ran.error().text.c_str());
  std::fflush(stderr);
  return 1;
}

}  // namespace

TALVEK_PROGRAM_ENTRY(run)
