// Runs one update step for the crash tests, with the apply and rollback sources built
// with kill points. TALVEK_UPDATE_KILL_POINT=N in the environment ends the process at
// once, without any clean-up, at the N-th kill point passed (1 is the first).
//   update_crash_tool apply ROOT CACHE VERSION SHA256 BYTES TOKEN [SETUP_SHA256 SETUP_BYTES]
//                     (the download, CACHE/release.zip: an update archive, or with the
//                     setup's hash and size an "inno-setup" release)
//   update_crash_tool swap ROOT       (the staged application into the install root)
//   update_crash_tool rollback ROOT [FORMAT]
// Unless killed it prints "points N" (the kill points passed) and "ok" or the error on
// standard output, and exits with 0 or 1.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/program_entry.h"
#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "updater/update_apply.h"
#include "updater/update_kill_point.h"
#include "updater/update_rollback.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#endif

namespace talvek {
namespace {

int passed = 0;

const int chosen = [] {
  auto value = platform::environmentVariable("TALVEK_UPDATE_KILL_POINT");
  return value ? std::atoi(value->c_str()) : 0;
}();

void killNow() {
#ifdef _WIN32
  TerminateProcess(GetCurrentProcess(), 1);
#else
  ::raise(SIGKILL);
#endif
}

status runStep(const std::vector<std::string>& args) {
  using platform::pathFromUTF8;
  if ((args.size() == 2 || args.size() == 3) && args[0] == "rollback")
    return rollbackReleaseUpdate(pathFromUTF8(args[1]),
                                 {.format = args.size() == 3 ? args[2] : ""});
  if (args.size() == 2 && args[0] == "swap") return swapInStagedUpdate(pathFromUTF8(args[1]));
  if ((args.size() != 7 && args.size() != 9) || args[0] != "apply") return fail("usage");
  updateInstallPlan plan{.root = args[1], .token = args[6], .args = {"--update-cache", args[2]}};
  releaseInfo release{.version = args[3], .sha256 = args[4], .bytes = std::stoll(args[5])};
  if (args.size() == 9) {
    release.format = "inno-setup";
    release.setupSHA256 = args[7];
    release.setupBytes = std::stoll(args[8]);
  }
  auto archive = platform::openForReading(pathFromUTF8(args[2]) / "release.zip");
  if (!archive) return fail(archive.error());
  return applyPOSUpdate(
      plan, pathFromUTF8(args[2]), release, *archive, nullptr,
      [](const std::filesystem::path& program, const std::vector<std::string>& arguments) {
        return platform::launchHidden(
            {.program = program, .arguments = arguments, .workingFolder = program.parent_path()});
      });
}

int run(const std::vector<std::string>& args) {
  platform::quietChildProcessErrors();
  auto done = runStep(args);
  std::printf("points %d\n%s\n", passed, done ? "ok" : done.error().text.c_str());
  return done ? 0 : 1;
}

}  // namespace

void updateKillPoint() {
  if (++passed == chosen) killNow();
}

}  // namespace talvek

TALVEK_PROGRAM_ENTRY(talvek::run)
