/*
 * Checks the platform decision with made-up computers, each of which must yield an exact title and
 * text, then asks the same of the machine running the tests. The rows miss none, one or several
 * requirements, which pins the order of the checks as well as their wording.
 */
#include "launcher/startup_requirements.h"

#include <gtest/gtest.h>

#include <vector>

namespace talvek {
namespace {

using platform::startupCapabilities;
using platform::systemVersion;

const std::string sp1Text =
    "TALVEK POS requires Windows 7 Service Pack 1 or a newer version of Windows.";
const std::string sse3Text =
    "The included POS interface requires a processor with SSE3 instructions. Some early "
    "Pentium 4 processors do not support SSE3.";
const std::string kbText =
    "Install Microsoft update KB2533623 or KB3063858 for Windows 7 Service Pack 1, then reopen "
    "TALVEK POS.";

TEST(CheckStartupPlatform, TheFirstMissingRequirementDecides) {
  struct check {
    const char* what;
    startupCapabilities computer;
    std::string title, text;
  };
  // A computer lists its version, SSE3 and the library directories, in that order. Build 7600
  // misses all three yet expects the service pack text; build 7601 without the last two expects
  // the processor text.
  const std::vector<check> cases = {
      {"Windows XP", {systemVersion{5, 1, 2600}, true, true}, "Windows update needed", sp1Text},
      {"Vista", {systemVersion{6, 0, 6002}, true, true}, "Windows update needed", sp1Text},
      {"Windows 7 without SP1",
       {systemVersion{6, 1, 7600}, false, false},
       "Windows update needed",
       sp1Text},
      {"Windows 7 SP1 without SSE3",
       {systemVersion{6, 1, 7601}, false, false},
       "Processor compatibility",
       sse3Text},
      {"Windows 7 SP1 without the update",
       {systemVersion{6, 1, 7601}, true, false},
       "Windows update needed",
       kbText},
      {"Windows 7 SP1", {systemVersion{6, 1, 7601}, true, true}, "", ""},
      {"Windows 8", {systemVersion{6, 2, 9200}, true, true}, "", ""},
      {"Windows 10", {systemVersion{10, 0, 19045}, true, true}, "", ""},
      {"Linux without SSE3", {std::nullopt, false, true}, "Processor compatibility", sse3Text},
      {"Linux", {std::nullopt, true, true}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto notice = checkStartupPlatform(c.computer);
    EXPECT_EQ(notice.title, c.title);
    EXPECT_EQ(notice.text, c.text);
  }
}

// Reads the real capabilities, so it passes only on a machine that meets the requirements.
TEST(CheckStartupPlatform, ThisComputerRunsTheApplication) {
  EXPECT_EQ(checkStartupPlatform().title, "");
}

}  // namespace
}  // namespace talvek
