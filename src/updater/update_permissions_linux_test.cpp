#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/file_access_linux_fixture.h"
#include "updater/update_permissions.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

TEST(UpdateNeedsElevationLinux, ARootThisUserCannotWriteNeedsApproval) {
  platform::testFolder folder;
  fs::create_directory(folder / "root");
  ::chmod((folder / "root").c_str(), 0555);
  result<bool> needs = false;
  // Root ignores mode bits, so the call runs without that privilege; otherwise the probe would
  // succeed in a 0555 folder.
  withoutPermissionOverrides([&] { needs = updateNeedsElevation(folder / "root"); });
  ::chmod((folder / "root").c_str(), 0755);
  ASSERT_TRUE(needs) << needs.error().text;
  EXPECT_TRUE(*needs);
  EXPECT_TRUE(fs::is_empty(folder / "root"));
}

// The elevation command is a script of the test: polkit cannot ask anybody here.
class ElevatedLaunchLinux : public ::testing::Test {
 protected:
  platform::testFolder folder;
  fs::path program = folder / "TALVEK POS Update.exe";

  ElevatedLaunchLinux() {
    // The "helper" records its arguments, then stays a moment.
    platform::writeBytes(program,
                         "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran.txt\"\n"
                         "sleep 1\n");
    fs::permissions(program, fs::perms::owner_all);
  }

  // Overwrites the same script on each call, so a settings value runs whichever script was written
  // last.
  platform::elevationSettings command(const std::string& script) {
    fs::path elevate = folder / "elevate";
    platform::writeBytes(elevate, "#!/bin/sh\n" + script + "\n");
    fs::permissions(elevate, fs::perms::owner_all);
    return {{platform::utf8FromPath(elevate)}};
  }
};

TEST_F(ElevatedLaunchLinux, ApprovedRunsTheProgramWithItsArguments) {
  auto launched =
      launchElevatedUpdate(program, {"--apply-pos-update", "a b", ""}, command("exec \"$@\""));
  ASSERT_TRUE(launched) << launched.error().text;
  // The launch can return before the program has written. Waits up to 100 times 50 ms for content,
  // as the shell creates the file empty first.
  for (int i = 0; i < 100 && platform::readBytes(folder / "ran.txt").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The last, empty argument must survive as an empty line.
  EXPECT_EQ(platform::readBytes(folder / "ran.txt"), "--apply-pos-update\na b\n\n");
}

TEST_F(ElevatedLaunchLinux, DismissedOrRefusedGivesTheCancelMessage) {
  // The exit codes pkexec uses for a dismissed prompt and for a refused authorization.
  for (const char* code : {"126", "127"}) {
    SCOPED_TRACE(code);
    auto launched = launchElevatedUpdate(program, {}, command(std::string("exit ") + code));
    ASSERT_FALSE(launched);
    EXPECT_EQ(launched.error().text,
              "Administrator approval was cancelled. The downloaded update is kept for the next "
              "launch.");
  }
  EXPECT_FALSE(fs::exists(folder / "ran.txt"));

  // Other codes are real failures and must keep their status in the message.
  auto failed = launchElevatedUpdate(program, {}, command("exit 3"));
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().text.find("exit status 3"), std::string::npos) << failed.error().text;
}

}  // namespace
}  // namespace talvek
