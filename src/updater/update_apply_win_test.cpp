/*
 * Applies a setup release, where an installer program replaces the files, once to a commit and
 * once to a rollback. Each test calls prepare() first, which builds the installation and turns its
 * release into a setup release, and then checks files, journal and cache records after apply().
 */
#include <gtest/gtest.h>

#include "updater/update_apply_fixture.h"
#include "updater/update_journal.h"

namespace talvek {
namespace {

using namespace applyFixture;
using namespace std::chrono_literals;

// The previous installation and a setup release whose setup (the stand-in of
// test_tools/setup_double.c) installs the application double of the new version and keeps
// the previous installation for a rollback.
class setupApply : public testing::Test {
 protected:
  // The assertion ends this function alone, so callers wrap it in ASSERT_NO_FATAL_FAILURE;
  // otherwise a test would go on with a release that was not switched to the setup kind.
  void prepare(const std::string& resume) {
    update = std::make_unique<updateSetup>(resume);
    ASSERT_TRUE(fs::exists(testProgram("setup_double"))) << "the setup double is not built";
    update->useSetupRelease();
  }

  std::string phase() const {
    auto journal = readUpdateJournal(update->cache);
    return journal ? journal->phase : "unreadable: " + journal.error().text;
  }

  std::unique_ptr<updateSetup> update;
};

TEST_F(setupApply, CommitsTheInstalledReleaseAndDropsTheKeptInstallation) {
  ASSERT_NO_FATAL_FAILURE(prepare("ready"));
  ASSERT_EQ(update->apply(), "");
  EXPECT_EQ(installedFiles(update->root), update->newFiles);
  EXPECT_EQ(phase(), "committed");
  EXPECT_TRUE(update->has("installed.json"));
  EXPECT_FALSE(update->has("pending.json"));
  // Once the new version is accepted, the installation kept by the setup has no further use and
  // must be gone.
  EXPECT_FALSE(fs::exists(update->root / ".talvek-setup-backup"));
  EXPECT_EQ(update->reports.back(), (std::pair<std::string, int>("Update installed", 100)));
}

TEST_F(setupApply, PutsThePreviousInstallationBackWhenTheNewApplicationNeverGetsReady) {
  ASSERT_NO_FATAL_FAILURE(prepare("never"));
  EXPECT_EQ(update->apply({.readyLimit = 3s, .readyPoll = 100ms, .aliveCheck = 300ms}),
            "The updated app did not become ready. The previous version was restored.");
  EXPECT_EQ(installedFiles(update->root), update->oldFiles);
  EXPECT_EQ(phase(), "rolled-back");
  EXPECT_TRUE(update->has("failed-pending.json"));
  EXPECT_TRUE(update->has("last-error.json"));
  // The rejected _internal is moved into the stage folder, complete: it must match the payload the
  // setup installed from.
  EXPECT_EQ(installedFiles(update->root / ".talvek-update-stage" / "failed-setup-_internal"),
            installedFiles(update->folder / "payload" / "_internal"));
}

}  // namespace
}  // namespace talvek
