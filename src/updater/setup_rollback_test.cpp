/*
 * Exercises the state record check and the rollback on real files in temporary folders. The first
 * test writes a record and asks whether it vouches for version 6.7.0 and two digests. The others
 * build install roots through setupRoot, run the rollback and compare file contents, where the
 * version in each text shows which installation a file came from. Both helpers turn results into
 * strings, so a failed comparison prints the outcome.
 */
#include "updater/setup_rollback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// The two digests differ, so a record with them swapped can be told from a good one.
const std::string launcherDigest(64, 'a');
const std::string helperDigest = std::string(63, '0') + "9";

std::string identityOf(const std::string& state) {
  // Each call gets its own folder, so no row sees the record of another.
  platform::testFolder root;
  fs::create_directories(root / ".talvek-setup-backup");
  platform::writeBytes(root / ".talvek-setup-backup" / "setup-state.txt", state);
  releaseInfo release{.version = "6.7.0"};
  return setupRecoveryIdentity(root.path(), release, helperDigest, launcherDigest) ? "yes" : "no";
}

TEST(SetupRecoveryIdentity, VouchesOnlyForThisVersionAndPairOfDigests) {
  // This is 5 + 1 + 64 + 1 + 64 = 135 bytes. The two length rows pad it with 888 and 889 spaces,
  // which add no field, so only the size decides between them.
  const std::string good = "6.7.0 " + launcherDigest + " " + helperDigest;
  struct row {
    const char* what;
    std::string state;
    const char* vouches;
  } rows[] = {
      {"three fields", good, "yes"},
      {"other white space", "\r\n6.7.0\t" + launcherDigest + "\n\n" + helperDigest + "\r\n", "yes"},
      {"a fourth field", good + " extra", "no"},
      {"two fields", "6.7.0 " + launcherDigest, "no"},
      {"digests swapped", "6.7.0 " + helperDigest + " " + launcherDigest, "no"},
      {"another version", "6.7.1 " + launcherDigest + " " + helperDigest, "no"},
      {"1023 bytes", good + std::string(1023 - good.size(), ' '), "yes"},
      {"1024 bytes", good + std::string(1024 - good.size(), ' '), "no"},
      {"empty", "", "no"},
  };
  for (const auto& r : rows) EXPECT_EQ(identityOf(r.state), r.vouches) << r.what;

  // Digests that are not 64 lower-case hexadecimal digits vouch for nothing, even when
  // they are the ones asked about.
  platform::testFolder root;
  fs::create_directories(root / ".talvek-setup-backup");
  // The record and the question agree on this digest, so the refusal can come only from the check
  // of its digits.
  const std::string upper(64, 'A');
  platform::writeBytes(root / ".talvek-setup-backup" / "setup-state.txt",
                       "6.7.0 " + upper + " " + helperDigest);
  EXPECT_FALSE(setupRecoveryIdentity(root.path(), {.version = "6.7.0"}, helperDigest, upper));
  // Without the file there is nothing to vouch.
  EXPECT_FALSE(setupRecoveryIdentity(root / "elsewhere", {.version = "6.7.0"}, helperDigest,
                                     launcherDigest));
}

// An install root with named contents, and the same after a rollback.
struct setupRoot {
  platform::testFolder root;

  // Creates the parent folders first, so a test can name a nested path directly.
  void item(const fs::path& path, const std::string& text) {
    fs::create_directories((root / path).parent_path());
    platform::writeBytes(root / path, text);
  }
  // An empty where puts the files in the install root itself; the backup folder's name puts them
  // there as the kept installation.
  void installation(const fs::path& where, const std::string& version) {
    item(where / "TALVEK POS.exe", "launcher " + version);
    item(where / "_internal" / "core.fpk", "core " + version);
  }
  // A missing file gives a text of its own, so a comparison fails with a readable value instead of
  // an error from reading.
  std::string text(const fs::path& path) const {
    return fs::exists(root / path) ? platform::readBytes(root / path) : "missing";
  }
  // Gives an empty string on success and the error text otherwise, so one comparison covers both.
  std::string rollback() {
    auto done = rollbackSetupUpdate(root.path());
    return done ? "" : done.error().text;
  }
};

TEST(RollbackSetupUpdate, PutsTheKeptInstallationBackAndMovesTheFailedOneAside) {
  setupRoot setup;
  setup.installation(".talvek-setup-backup", "6.6.0");
  setup.item(".talvek-setup-backup/setup-state.txt", "state");
  setup.installation("", "6.7.0");
  ASSERT_EQ(setup.rollback(), "");
  EXPECT_EQ(setup.text("TALVEK POS.exe"), "launcher 6.6.0");
  EXPECT_EQ(setup.text("_internal/core.fpk"), "core 6.6.0");
  EXPECT_EQ(setup.text(".talvek-update-stage/failed-setup-TALVEK POS.exe"), "launcher 6.7.0");
  EXPECT_EQ(setup.text(".talvek-update-stage/failed-setup-_internal/core.fpk"), "core 6.7.0");
  // The record is not one of the items moved, so it stays, and the backup folder with it.
  EXPECT_EQ(setup.text(".talvek-setup-backup/setup-state.txt"), "state");
  // Again: everything kept is back already, so nothing changes.
  ASSERT_EQ(setup.rollback(), "");
  // The aside names are taken by now, but the second run does no harm: it finds no kept item and
  // returns before looking at them.
  EXPECT_EQ(setup.text("TALVEK POS.exe"), "launcher 6.6.0");
  EXPECT_EQ(setup.text(".talvek-update-stage/failed-setup-TALVEK POS.exe"), "launcher 6.7.0");
}

TEST(RollbackSetupUpdate, ContinuesARollbackCutShort) {
  setupRoot setup;
  // _internal came back already; the launcher did not.
  setup.installation("", "6.6.0");
  // This aside name is taken, yet it must not stop the run, because the backup holds no _internal
  // and that item is skipped.
  setup.item(".talvek-update-stage/failed-setup-_internal/core.fpk", "core 6.7.0");
  setup.item(".talvek-setup-backup/TALVEK POS.exe", "launcher 6.6.0");
  setup.item("TALVEK POS.exe", "launcher 6.7.0");
  ASSERT_EQ(setup.rollback(), "");
  EXPECT_EQ(setup.text("TALVEK POS.exe"), "launcher 6.6.0");
  EXPECT_EQ(setup.text("_internal/core.fpk"), "core 6.6.0");
  // The launcher had not been moved before, so this run does both of its renames.
  EXPECT_EQ(setup.text(".talvek-update-stage/failed-setup-TALVEK POS.exe"), "launcher 6.7.0");
}

TEST(RollbackSetupUpdate, WithoutAKeptInstallationNothingChanges) {
  setupRoot setup;
  setup.installation("", "6.7.0");
  ASSERT_EQ(setup.rollback(), "");
  // The exact list also shows that no stage folder was made when there was no backup.
  EXPECT_EQ(setup.root.names(), (std::vector<std::string>{"TALVEK POS.exe", "_internal"}));
  // A kept installation the failed setup never replaced is simply put back.
  setup.installation(".talvek-setup-backup", "6.6.0");
  // With the current items gone, the rollback has nothing to move aside and does only the second
  // rename for each.
  fs::remove_all(setup.root / "_internal");
  fs::remove(setup.root / "TALVEK POS.exe");
  ASSERT_EQ(setup.rollback(), "");
  EXPECT_EQ(setup.text("TALVEK POS.exe"), "launcher 6.6.0");
  EXPECT_EQ(setup.text("_internal/core.fpk"), "core 6.6.0");
}

TEST(RollbackSetupUpdate, ATakenAsideNameNeedsRecovery) {
  setupRoot setup;
  setup.installation(".talvek-setup-backup", "6.6.0");
  setup.installation("", "6.7.0");
  // An older failed _internal holds the aside name while a kept one still waits, which is the case
  // that cannot go on.
  setup.item(".talvek-update-stage/failed-setup-_internal/core.fpk", "core 6.8.0");
  EXPECT_EQ(setup.rollback(), "Interrupted setup rollback needs recovery.");
  // The next four checks show that nothing moved: _internal fails before its first rename, and the
  // launcher, which comes second, is never reached.
  EXPECT_EQ(setup.text("_internal/core.fpk"), "core 6.7.0");
  EXPECT_EQ(setup.text(".talvek-setup-backup/_internal/core.fpk"), "core 6.6.0");
  EXPECT_EQ(setup.text(".talvek-update-stage/failed-setup-_internal/core.fpk"), "core 6.8.0");
  EXPECT_EQ(setup.text("TALVEK POS.exe"), "launcher 6.7.0");
}

TEST(RollbackSetupUpdate, RefusesAMissingInstallRoot) {
  setupRoot setup;
  // The folder is never created, so the error comes from the check of the root, ahead of the look
  // for a backup.
  auto done = rollbackSetupUpdate(setup.root / "missing");
  ASSERT_FALSE(done);
  EXPECT_TRUE(done.error().text.starts_with("Update folder is unavailable: ")) << done.error().text;
}

}  // namespace
}  // namespace talvek
