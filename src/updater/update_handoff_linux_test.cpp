/*
 * Runs the hand-off on Linux with a shell script in place of the elevation command, so that a
 * marker file shows whether approval was asked for. Each test queues a release, calls the hand-off
 * and then looks at its result and at the files it left. The settings have to be filled in before
 * the hand-off is called, since they are passed along with that call.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updater/file_access_linux_fixture.h"
#include "updater/update_handoff_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// The elevation command is a script of the test (polkit cannot ask anybody here) that
// notes its use and then runs the helper, or answers as a dismissed prompt does.
class UpdateHandoffLinuxTest : public handoffFixture {
 protected:
  fs::path marker = queued.folder / "elevated";

  // The marker is written ahead of the given script, so it exists even when that script only exits
  // with a code. With exec "$@" the shell is replaced by the command it was given.
  void elevation(const std::string& script) {
    fs::path elevate = queued.folder / "elevate";
    platform::writeBytes(elevate,
                         "#!/bin/sh\necho used > '" + marker.string() + "'\n" + script + "\n");
    fs::permissions(elevate, fs::perms::owner_all);
    settings.elevation.command = {elevate.string()};
  }
};

TEST_F(UpdateHandoffLinuxTest, OnlyASetupReleaseOrARootThisUserCannotChangeAsksForApproval) {
  elevation("exec \"$@\"");
  queued.write({});
  ASSERT_TRUE(start({"--data", "shop"}).value_or(false));
  EXPECT_FALSE(fs::exists(marker)) << "archive release, writable root";

  queued.write({.format = "inno-setup"});
  auto setup = start({"--data", "shop"});
  ASSERT_TRUE(setup) << setup.error().text;
  EXPECT_TRUE(*setup);
  EXPECT_TRUE(fs::exists(marker)) << "setup release";

  // A marker left by the setup release would satisfy the last check without any approval.
  fs::remove(marker);
  queued.write({});
  ::chmod(root.c_str(), 0555);
  // The result is kept outside the lambda so that the write permission is back before an assertion
  // can leave the test.
  result<bool> locked = false;
  withoutPermissionOverrides([&] { locked = start({"--data", "shop"}); });
  ::chmod(root.c_str(), 0755);
  ASSERT_TRUE(locked) << locked.error().text;
  EXPECT_TRUE(*locked);
  EXPECT_TRUE(fs::exists(marker)) << "root without write permission";
  for (const auto& entry : fs::directory_iterator(root))
    EXPECT_EQ(entry.path().filename().string().find(".talvek-update-permission-"),
              std::string::npos);
}

TEST_F(UpdateHandoffLinuxTest, ADeclinedApprovalKeepsTheQueuedUpdate) {
  // 126 is the exit code of pkexec for a dismissed prompt.
  elevation("exit 126");
  queued.write({.format = "inno-setup"});
  auto declined = start({"--data", "shop"});
  ASSERT_FALSE(declined);
  EXPECT_EQ(declined.error().text,
            "Administrator approval was cancelled. The downloaded update is kept for the next "
            "launch.");
  EXPECT_TRUE(fs::exists(cache / "pending.json"));
  EXPECT_TRUE(fs::exists(cache / "release.zip"));
  EXPECT_FALSE(fs::exists(cache / "helper-args.json"));
}

TEST_F(UpdateHandoffLinuxTest, ARootReachedThroughALinkHasNothingToHandOff) {
  queued.write({});
  fs::create_directory_symlink(root, queued.folder / "linked");
  // The fixture binds the cache of the real root, so the binding is dropped and the linked path
  // has to stand by itself.
  settings.updateCacheBinding.clear();
  auto started = startPendingUpdate(queued.folder / "linked", {"--data", "shop"}, false, settings);
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_FALSE(*started);
  EXPECT_FALSE(fs::exists(cache / "install.json"));
}

}  // namespace
}  // namespace talvek
