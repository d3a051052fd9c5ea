// Drives a real engine child through the channel, for the integration tests and the
// engine benchmark:
//   engine_channel_probe INSTALL_ROOT WORKSPACE PATH=BODY...   one line per exchange:
//                                                              the path and the response
//   engine_channel_probe INSTALL_ROOT WORKSPACE --bench N      start-to-first-answer time
//                                                              and round trips per second
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/json_record.h"
#include "engine/engine_channel.h"
#include "platform/child_process.h"
#include "platform/path_text.h"

namespace {

using namespace talvek;
using clock_type = std::chrono::steady_clock;

// Times two spans on one engine: from the start to the first answer, then the calls after it, so
// that starting the process does not weigh on the rate. Returns 0 only if the engine also stops
// without an error.
int bench(const std::filesystem::path& root, const std::filesystem::path& workspace, int calls) {
  auto started = clock_type::now();
  auto child = startEngine(root, workspace);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().text.c_str());
    return 1;
  }
  (*child)->call("state");
  double startMs = std::chrono::duration<double, std::milli>(clock_type::now() - started).count();
  auto loop = clock_type::now();
  for (int i = 0; i < calls; ++i) (*child)->call("state");
  double seconds = std::chrono::duration<double>(clock_type::now() - loop).count();
  std::printf("start to first state answer: %.1f ms\n", startMs);
  // For example, 500 calls in 0.25 seconds print 2000 per second.
  std::printf("state round trips: %.0f per second (%d calls)\n", calls / seconds, calls);
  return (*child)->stop() ? 0 : 1;
}

}  // namespace

// Returns 2 for too few arguments or a body that does not parse, and 1 when the engine does not
// start. Otherwise it returns 0, even after a failed stop, which is printed as -1.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  platform::quietChildProcessErrors();
  std::filesystem::path root = platform::pathFromUTF8(argv[1]);
  std::filesystem::path workspace = platform::pathFromUTF8(argv[2]);
  if (argc == 5 && std::strcmp(argv[3], "--bench") == 0)
    return bench(root, workspace, std::atoi(argv[4]));

  auto child = startEngine(root, workspace);
  if (!child) {
    std::fprintf(stderr, "%s\n", child.error().text.c_str());
    return 1;
  }
  for (int i = 3; i < argc; ++i) {
    std::string step = argv[i];
    // Only the first equals sign splits the step, so a body may contain more of them. Without one,
    // the whole step is the path and the body stays null.
    auto equals = step.find('=');
    std::string path = step.substr(0, equals);
    jsonValue body = nullptr;
    if (equals != std::string::npos) {
      auto parsed = parseJSON(step.substr(equals + 1), 1 << 20);
      if (!parsed) return 2;
      body = *parsed;
    }
    std::printf("%s %s\n", path.c_str(), jsonText((*child)->call(path, body)).c_str());
    // Flushed after each exchange, so a program reading through a pipe gets the answer before the
    // next call begins.
    std::fflush(stdout);
  }
  auto stopped = (*child)->stop();
  std::printf("stopped %d\n", stopped ? *stopped : -1);
  return 0;
}
