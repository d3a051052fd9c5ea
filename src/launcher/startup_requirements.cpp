/*
 * Turns what is known of a computer into the notice for its user, or an empty notice when nothing
 * is missing. The checks run in a fixed order and the first miss returns, so a computer that
 * misses several is told of one.
 */
#include "launcher/startup_requirements.h"

namespace talvek {
namespace {

bool beforeWindows7ServicePack1(const platform::systemVersion& v) {
  // Build 7600 of version 6.1 is refused and 7601 passes; 6.2 passes whatever its build.
  return v.major < 6 || (v.major == 6 && v.minor == 0) ||
         (v.major == 6 && v.minor == 1 && v.build < 7601);
}

}  // namespace

platformNotice checkStartupPlatform(const platform::startupCapabilities& computer) {
  if (computer.windowsVersion && beforeWindows7ServicePack1(*computer.windowsVersion)) {
    return {"Windows update needed",
            "TALVEK POS requires Windows 7 Service Pack 1 or a newer version of Windows."};
  }
  if (!computer.sse3) {
    return {"Processor compatibility",
            "The included POS interface requires a processor with SSE3 instructions. Some "
            "early Pentium 4 processors do not support SSE3."};
  }
  if (!computer.libraryDirectories) {
    return {"Windows update needed",
            "Install Microsoft update KB2533623 or KB3063858 for Windows 7 Service Pack 1, then "
            "reopen TALVEK POS."};
  }
  return {};
}

platformNotice checkStartupPlatform() {
  return checkStartupPlatform(platform::runningStartupCapabilities());
}

}  // namespace talvek
