#include "updater/update_stage.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

constexpr char checkFailed[] = "The new application failed its full package integrity check.";
constexpr char invalid[] = "The new application version or integrity is invalid.";

// A staging folder whose launcher is the stand-in program, told what to answer.
class stagedCheck {
 public:
  stagedCheck() {
    const fs::path bin =
        fs::path(platform::environmentVariable("TALVEK_BINARY_DIR").value_or(".")) / "bin";
    fs::path source = bin / "stage_launcher_double";
    // The program has a plain name on some platforms and an .exe suffix on others; the copy is
    // called "TALVEK POS.exe" on both.
    if (!fs::exists(source)) source += ".exe";
    fs::copy_file(source, folder / "TALVEK POS.exe");
  }

  std::string run(const std::string& answer,
                  std::chrono::milliseconds limit = updateStageCheckLimit) {
    // Written anew for each run, so one folder and one copied program serve a whole table of
    // answers.
    platform::writeBytes(folder / "double.txt", answer);
    auto verified = verifyUpdateStage(folder.path(), "6.7.0", limit);
    return verified ? "" : verified.error().text;
  }

  platform::testFolder folder;
};

TEST(VerifyUpdateStage, AcceptsOnlyAnIntactPackageOfTheExpectedVersion) {
  stagedCheck stage;
  struct row {
    const char* answer;
    const char* error;
  };
  // Key order, letter case of the keys, CRLF line ends and the additional "files" member do not
  // matter, but the version must match in full: "6.7" is refused for "6.7.0". The JSON accepted
  // after a first line of 0 gives checkFailed after a 1, and an error text inside the answer is
  // not passed on.
  const row rows[] = {
      {"0\n{\"commercial\":true,\"files\":12,\"ok\":true,\"version\":\"6.7.0\"}\n", ""},
      {"0\r\n{\"OK\":true,\"Commercial\":true,\"VERSION\":\"6.7.0\"}\r\n", ""},
      {"0\n{\"commercial\":true,\"ok\":true,\"version\":\"6.6.0\"}\n", invalid},
      {"0\n{\"commercial\":true,\"ok\":true,\"version\":\"6.7\"}\n", invalid},
      {"0\n{\"commercial\":false,\"ok\":true,\"version\":\"6.7.0\"}\n", invalid},
      {"0\n{\"commercial\":true,\"ok\":false,\"version\":\"6.7.0\"}\n", invalid},
      {"0\n{\"ok\":true,\"version\":\"6.7.0\"}\n", invalid},
      {"0\n{\"commercial\":\"yes\",\"ok\":true,\"version\":\"6.7.0\"}\n", invalid},
      {"0\n{\"commercial\":true,\"ok\":true,\"version\":\"6.7.0\"} and more\n", invalid},
      {"0\n[true]\n", invalid},
      {"0\n", invalid},
      {"1\n{\"commercial\":true,\"ok\":true,\"version\":\"6.7.0\"}\n", checkFailed},
      {"1\n{\"commercial\":true,\"error\":\"An application file is damaged\",\"ok\":false}\n",
       checkFailed},
  };
  for (const auto& r : rows) EXPECT_EQ(stage.run(r.answer), r.error) << r.answer;
}

TEST(VerifyUpdateStage, KillsACheckThatDoesNotEnd) {
  stagedCheck stage;
  // The limit of 500 ms replaces updateStageCheckLimit to keep the test short; running out of time
  // gives the same text as a failed check.
  EXPECT_EQ(stage.run("sleep\n", std::chrono::milliseconds(500)), checkFailed);
}

TEST(VerifyUpdateStage, FailsWhenTheStagedLauncherIsMissing) {
  platform::testFolder empty;
  auto verified = verifyUpdateStage(empty.path(), "6.7.0");
  ASSERT_FALSE(verified);
  EXPECT_EQ(verified.error().text, checkFailed);
}

}  // namespace
}  // namespace talvek
