// The update cut short at every kill point of apply and rollback: whatever the moment,
// the recovery finds the install root exactly at the previous or at the new version and
// completes the update, for update archives and for setup releases.
#include <gtest/gtest.h>

#include "platform/environment.h"
#include "updater/update_apply_fixture.h"
#include "updater/update_journal.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

using namespace applyFixture;

struct toolRun {
  bool killed = true;
  int points = 0;
  std::string outcome;  // "ok" or the error
};

toolRun runTool(std::vector<std::string> args, int killPoint) {
  std::vector<std::string> environment;
  for (const char* name : {"PATH", "SYSTEMROOT", "TEMP", "TMP", "HOME", "WINEPREFIX"}) {
    if (auto value = platform::environmentVariable(name))
      environment.push_back(std::string(name) + "=" + *value);
  }
  environment.push_back("TALVEK_UPDATE_KILL_POINT=" + std::to_string(killPoint));
  auto run = platform::runAndCapture({.program = testProgram("update_crash_tool"),
                                      .arguments = std::move(args),
                                      .environment = environment,
                                      .output = platform::stdioTarget::pipe()},
                                     {.timeLimit = std::chrono::minutes(2)});
  toolRun result;
  if (!run) {
    result.outcome = "start: " + run.error().text;
    return result;
  }
  if (run->output.starts_with("points ")) {
    result.killed = false;
    auto end = run->output.find('\n');
    result.points = std::stoi(run->output.substr(7, end - 7));
    result.outcome = run->output.substr(end + 1);
    while (!result.outcome.empty() &&
           (result.outcome.back() == '\n' || result.outcome.back() == '\r'))
      result.outcome.pop_back();
  }
  return result;
}

toolRun applyWithTool(updateSetup& update, int killPoint) {
  std::vector<std::string> args = {"apply",
                                   update.plan.root,
                                   platform::utf8FromPath(update.cache),
                                   update.release.version,
                                   update.release.sha256,
                                   std::to_string(update.release.bytes),
                                   update.plan.token};
  if (setupRelease(update.release)) {
    args.push_back(update.release.setupSHA256);
    args.push_back(std::to_string(update.release.setupBytes));
  }
  auto run = runTool(std::move(args), killPoint);
  update.stopApp();
  return run;
}

toolRun rollbackWithTool(updateSetup& update) {
  return runTool({"rollback", update.plan.root, update.release.format}, 0);
}

// The records of an update that has come to rest: committed, or rolled back with its
// error kept.
void expectRecordsAtRest(const updateSetup& update, bool committed) {
  auto journal = readUpdateJournal(update.cache);
  ASSERT_TRUE(journal) << journal.error().text;
  EXPECT_EQ(journal->phase, committed ? journalCommitted : journalRolledBack);
  EXPECT_EQ(journal->version, newVersion);
  EXPECT_FALSE(update.has("pending.json"));
  EXPECT_EQ(update.has("installed.json"), committed);
  EXPECT_EQ(update.has("failed-pending.json"), !committed);
  EXPECT_EQ(update.has("last-error.json"), !committed);
  if (setupRelease(update.release) && committed) {
    EXPECT_FALSE(fs::exists(update.root / ".talvek-setup-backup"));
  }
}

const std::string couldNotOpen =
    "The updated app could not open. The previous version was restored.";

// Dies at each kill point in turn, until a run passes them all. prepare makes the state
// before the run; the killed state is then checked: at rest the root holds the version
// the journal's phase says, an unfinished update rolls back to exactly the previous
// version, and an update applied afresh ends as expectedFinally.
int crashAtEveryPoint(const std::string& resume, const std::function<void(updateSetup&)>& prepare,
                      bool succeeds) {
  int exercised = 0;
  for (int point = 1;; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    updateSetup update(resume);
    prepare(update);
    auto run = applyWithTool(update, point);
    if (!run.killed) {
      EXPECT_EQ(run.points, point - 1);
      EXPECT_EQ(run.outcome, succeeds ? "ok" : couldNotOpen);
      return exercised;
    }
    ++exercised;

    auto journal = readUpdateJournal(update.cache);
    auto installed = installedFiles(update.root);
    if (journal && unfinishedUpdate(*journal)) {
      auto rolledBack = rollbackWithTool(update);
      EXPECT_EQ(rolledBack.outcome, "ok");
      EXPECT_EQ(installedFiles(update.root), update.oldFiles) << "after rollback";
    } else if (journal && journal->phase == journalCommitted) {
      EXPECT_EQ(installed, update.newFiles);
    } else {
      EXPECT_EQ(installed, update.oldFiles);
    }
    if (::testing::Test::HasFailure()) return exercised;

    // The next start applies the same release again.
    if (!fs::exists(update.cache / "pending.json"))
      platform::writeBytes(update.cache / "pending.json", "{}");
    auto again = applyWithTool(update, 0);
    EXPECT_EQ(again.outcome, succeeds ? "ok" : couldNotOpen);
    EXPECT_EQ(installedFiles(update.root), succeeds ? update.newFiles : update.oldFiles);
    expectRecordsAtRest(update, succeeds);
    if (::testing::Test::HasFailure()) return exercised;
  }
}

// The swap of a staged application and its rollback, each cut short at every kill point
// and at every pair of them; runs on every target.
TEST(SwapCrash, ASwapOrItsRollbackCutShortAnywhereRollsBackCompletely) {
  int swapPoints = 0;
  int rollbackPoints = 0;
  for (int swapKill = 1;; ++swapKill) {
    for (int rollbackKill = 1;; ++rollbackKill) {
      SCOPED_TRACE("swap kill point " + std::to_string(swapKill) + ", rollback kill point " +
                   std::to_string(rollbackKill));
      updateSetup update;
      const fs::path stage = update.root / ".talvek-update-stage";
      for (const auto& [path, data] : update.newFiles) {
        fs::create_directories((stage / path).parent_path());
        platform::writeBytes(stage / path, data);
      }
      auto swapped = runTool({"swap", update.plan.root}, swapKill);
      if (!swapped.killed) {
        EXPECT_EQ(swapped.outcome, "ok");
        EXPECT_EQ(installedFiles(update.root), update.newFiles);
        EXPECT_EQ(swapped.points, swapKill - 1);
        swapPoints = swapKill - 1;
      }
      auto rolledBack = runTool({"rollback", update.plan.root}, rollbackKill);
      const bool rollbackKilled = rolledBack.killed;
      if (rollbackKilled) {
        rolledBack = runTool({"rollback", update.plan.root}, 0);
      } else {
        rollbackPoints = std::max(rollbackPoints, rolledBack.points);
      }
      EXPECT_EQ(rolledBack.outcome, "ok");
      EXPECT_EQ(installedFiles(update.root), update.oldFiles);
      if (::testing::Test::HasFailure() || !rollbackKilled) break;
    }
    if (::testing::Test::HasFailure() || swapPoints > 0) break;
  }
  // The backup folder, two renames and the launcher replacement; the rollback's two
  // renames and launcher replacement.
  EXPECT_EQ(swapPoints, 4);
  EXPECT_EQ(rollbackPoints, 3);
}

class ApplyCrash : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN64
    GTEST_SKIP() << "the staged launcher must be a 32-bit program, which this 64-bit build is "
                    "not";
#endif
  }
};

TEST_F(ApplyCrash, ASuccessfulUpdateCutShortAnywhereRecovers) {
  int points = crashAtEveryPoint(
      "ready", [](updateSetup&) {}, true);
  // Staging reports, the journal's four phases, the backup folder, two renames and the
  // launcher swap.
  EXPECT_GE(points, 12);
  RecordProperty("kill_points", points);
}

TEST_F(ApplyCrash, AFailedUpdateCutShortDuringItsRollbackRecovers) {
  int points = crashAtEveryPoint(
      "exit", [](updateSetup&) {}, false);
  // Besides those of a successful update up to the launch: the failed _internal set
  // aside, the previous one back, the launcher back and the rolled-back phase.
  EXPECT_GE(points, 14);
  RecordProperty("kill_points", points);
}

TEST_F(ApplyCrash, ARecoveryCutShortAnywhereRecovers) {
  // An update whose helper died while the new application was starting, recovered by
  // the next helper, which dies in turn.
  int points = crashAtEveryPoint(
      "ready",
      [](updateSetup& update) {
        ASSERT_EQ(applyWithTool(update, 0).outcome, "ok");
        ASSERT_TRUE(writeUpdateJournal(update.cache, {update.plan.root, update.plan.token,
                                                      newVersion, std::string(journalLaunching)}));
        platform::writeBytes(update.cache / "pending.json", "{}");
      },
      true);
  EXPECT_GE(points, 14);
  RecordProperty("kill_points", points);
}

// A setup release: the journal's phases, the helper dying while the setup runs or just
// after it, the commit, and the setup rollback's renames.
class SetupApplyCrash : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef _WIN32
    GTEST_SKIP() << "setup releases install only on Windows; elsewhere they are refused before "
                    "they are downloaded";
#endif
    ASSERT_TRUE(fs::exists(testProgram("setup_double"))) << "the setup double is not built";
  }
};

TEST_F(SetupApplyCrash, ASuccessfulSetupUpdateCutShortAnywhereRecovers) {
  int points = crashAtEveryPoint(
      "ready", [](updateSetup& update) { update.useSetupRelease(); }, true);
  // The four phases, the setup started and the setup ended.
  EXPECT_EQ(points, 6);
  RecordProperty("kill_points", points);
}

TEST_F(SetupApplyCrash, AFailedSetupUpdateCutShortDuringItsRollbackRecovers) {
  int points = crashAtEveryPoint(
      "exit", [](updateSetup& update) { update.useSetupRelease(); }, false);
  // Up to the launch as above; then the new _internal and launcher set aside, the kept
  // ones back, and the rolled-back phase.
  EXPECT_EQ(points, 10);
  RecordProperty("kill_points", points);
}

}  // namespace
}  // namespace talvek
