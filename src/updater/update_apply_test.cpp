/*
 * Drives updates on a test installation and checks what they leave behind. updateSetup holds the
 * old and new files, the release and the cache, and its apply() returns an empty text on success
 * or the error otherwise. The tests then compare the installed files with oldFiles or newFiles,
 * the journal phase, the JSON records in the cache and the progress reports. The word given to
 * updateSetup picks how the application double behaves once started. Tests whose apply() has to
 * get past the launcher check start with the skip macro; the rest run in 64-bit builds too.
 */
#include "updater/update_apply.h"

#include <gtest/gtest.h>

#include "updater/update_apply_fixture.h"
#include "updater/update_journal.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

using namespace applyFixture;
using namespace std::chrono_literals;
using platform::readBytes;
using platform::writeBytes;

// Short limits for the tests in which startup fails: at one look per 100 ms, a 3 s limit leaves
// room for about 30 looks before the new application is given up.
const updateApplyTimes applyTimes{.readyLimit = 3s, .readyPoll = 100ms, .aliveCheck = 300ms};

// The staged launcher must pass the launcher check of the target, which on Windows asks
// for a 32-bit program: the application double of a 64-bit build is refused, so a whole
// update runs only in the 32-bit build.
#ifdef _WIN64
#define SKIP_WITHOUT_RUNNABLE_LAUNCHER() \
  GTEST_SKIP() << "the staged launcher must be a 32-bit program, which this 64-bit build is not"
#else
// An expression without effect, so that the macro still needs its semicolon. The other form
// returns from the function it stands in, so the macro belongs in the test body and not in a
// helper.
#define SKIP_WITHOUT_RUNNABLE_LAUNCHER() (void)0
#endif

// An unreadable journal becomes a text that equals no phase, so a comparison fails and prints the
// reason with it.
std::string phase(const updateSetup& update) {
  auto journal = readUpdateJournal(update.cache);
  return journal ? journal->phase : "unreadable: " + journal.error().text;
}

// Plants a journal as an earlier update would have left it. The assertion returns from this helper
// alone: on a failed write the test is marked as failed but its body goes on.
void writeJournal(const updateSetup& update, const std::string& root, const std::string& version,
                  std::string_view journalPhase) {
  ASSERT_TRUE(writeUpdateJournal(update.cache, {root, "ffffffffffffffffffffffffffffffff", version,
                                                std::string(journalPhase)}));
}

std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  // The order of a directory iteration is unspecified; sorting makes the result comparable with a
  // fixed list.
  std::ranges::sort(names);
  return names;
}

// Looks for the exact pair of text and percentage anywhere in the reports. The same text with
// another percentage does not count, and order is not checked.
bool reported(const updateSetup& update, std::string_view text, int percent) {
  return std::ranges::find(update.reports, std::pair<std::string, int>(text, percent)) !=
         update.reports.end();
}

TEST(ApplyPOSUpdate, CommitsOnceTheNewApplicationIsReady) {
  SKIP_WITHOUT_RUNNABLE_LAUNCHER();
  updateSetup update("ready");
  // An older failure is planted to show that a commit moves it aside: its content has to turn up
  // unchanged in previous-error.json.
  writeBytes(update.cache / "last-error.json", R"({"error":"older failure"})");
  ASSERT_EQ(update.apply(), "");

  EXPECT_EQ(installedFiles(update.root), update.newFiles);
  EXPECT_EQ(phase(update), "committed");
  EXPECT_FALSE(update.has("pending.json"));
  // The queued request is kept under a new name with its content unchanged, so this record tells
  // what was installed.
  EXPECT_EQ(readBytes(update.cache / "installed.json"), R"({"root":"queued"})");
  EXPECT_FALSE(update.has("last-error.json"));
  EXPECT_EQ(readBytes(update.cache / "previous-error.json"), R"({"error":"older failure"})");
  // The previous version stays in the backup folder until the next update.
  EXPECT_EQ(readBytes(update.root / ".talvek-update-backup" / "TALVEK POS.exe"),
            "previous launcher");
  // Four files are the whole previous _internal: core.fpk, python/lib/os.py, double.json and
  // empty.txt.
  EXPECT_EQ(installedFiles(update.root / ".talvek-update-backup" / "_internal").size(), 4u);
  for (auto [text, percent] : {std::pair<const char*, int>{"Checking and preparing the update", 8},
                               {"Verifying the new application", 78},
                               {"Opening the updated TALVEK POS", 92},
                               {"Update installed", 100}})
    EXPECT_TRUE(reported(update, text, percent)) << text;
  // Nothing may be reported after the final 100, or a display that follows the reports would end
  // on an older step.
  EXPECT_EQ(update.reports.back().second, 100);
}

// Three ways for a started application to fail, each with its own error text. Whatever the cause,
// the outcome must be the same: old files back, journal at rest, request out of the queue and the
// failure recorded.
TEST(ApplyPOSUpdate, RollsBackWhenTheNewApplicationFails) {
  SKIP_WITHOUT_RUNNABLE_LAUNCHER();
  struct row {
    const char* resume;
    const char* error;
  };
  for (const auto& r : {row{"exit",
                            "The updated app could not open. The previous version was "
                            "restored."},
                        row{"ready-exit", "The updated application stopped during startup."},
                        row{"never",
                            "The updated app did not become ready. The previous "
                            "version was restored."}}) {
    updateSetup update(r.resume);
    EXPECT_EQ(update.apply(applyTimes), r.error) << r.resume;
    EXPECT_EQ(installedFiles(update.root), update.oldFiles) << r.resume;
    EXPECT_EQ(phase(update), "rolled-back");
    EXPECT_TRUE(reported(update, "Restoring the previous version", 85));
    EXPECT_FALSE(update.has("pending.json"));
    // The request is renamed and not deleted; with pending.json gone it no longer counts as
    // queued.
    EXPECT_EQ(readBytes(update.cache / "failed-pending.json"), R"({"root":"queued"})");
    std::string error, version, sha256;
    // The update checker reads these three fields. It compares sha256 with the offered release, so
    // a wrong value here would let a release that just failed be downloaded again automatically.
    ASSERT_TRUE(readUpdateJSON(update.cache / "last-error.json",
                               {{"error", error}, {"version", version}, {"sha256", sha256}}));
    EXPECT_EQ(error, r.error);
    EXPECT_EQ(version, newVersion);
    EXPECT_EQ(sha256, update.release.sha256);
  }
}

// The double leaves something behind that makes the rollback fail as well. The returned error then
// joins both failures: why the application was given up and why the previous version could not be
// restored.
TEST(ApplyPOSUpdate, AFailedRollbackKeepsTheJournalForRecovery) {
  SKIP_WITHOUT_RUNNABLE_LAUNCHER();
  updateSetup update("exit-after-failed-rollback");
  EXPECT_EQ(update.apply(applyTimes),
            "The updated app could not open. The previous version was restored. Automatic "
            "rollback needs recovery: Unfinished rollback needs recovery.");
  // The phase must stay unfinished and the request pending. Marked as rolled-back, the journal
  // would count as resolved and the next start would not recover, although the new files are still
  // in place.
  EXPECT_EQ(phase(update), "launching");
  EXPECT_TRUE(update.has("pending.json"));
  EXPECT_FALSE(update.has("last-error.json"));
  EXPECT_EQ(installedFiles(update.root), update.newFiles);

  // The next start finds the journal unfinished; a recovery with the leftover cleared
  // puts the previous version back.
  fs::remove_all(update.root / ".talvek-update-stage" / "failed-internal");
  // Calls the rollback directly instead of a whole apply(), so the old files can be seen before
  // another update replaces them.
  ASSERT_TRUE(rollbackReleaseUpdate(update.root, update.release));
  EXPECT_EQ(installedFiles(update.root), update.oldFiles);
}

TEST(ApplyPOSUpdate, RecoversAnUpdateCutShortWhileLaunchingAndAppliesItAgain) {
  SKIP_WITHOUT_RUNNABLE_LAUNCHER();
  updateSetup update("ready");
  ASSERT_EQ(update.apply(), "");
  // The first update leaves its application running; it is ended here before its files and journal
  // are altered.
  update.stopApp();
  // As if the helper had died before the new application reported ready: the new
  // version is in place but not accepted. Recovery restores the previous one first.
  writeJournal(update, update.plan.root, newVersion, journalLaunching);
  // With one new file damaged, the final comparison with newFiles can hold only if the second run
  // really replaced the files and did not just accept what it found.
  platform::writeBytes(update.root / "_internal" / "core.fpk", "damaged by the crash");

  // One call does both jobs: it recovers the interrupted update, reported at 5 percent, and then
  // applies the same release from the start.
  ASSERT_EQ(update.apply(), "");
  EXPECT_TRUE(reported(update, "Recovering an interrupted update", 5));
  EXPECT_EQ(installedFiles(update.root), update.newFiles);
  EXPECT_EQ(phase(update), "committed");
}

TEST(ApplyPOSUpdate, AnUnfinishedJournalOfAnotherUpdateIsNotTouched) {
  for (bool otherRoot : {false, true}) {
    updateSetup update("ready");
    std::string root =
        otherRoot ? platform::utf8FromPath(update.folder / "elsewhere") : update.plan.root;
    writeJournal(update, root, otherRoot ? newVersion : "6.5.0", journalReplacing);
    EXPECT_EQ(update.apply(), "Interrupted update binding mismatch.");
    EXPECT_EQ(installedFiles(update.root), update.oldFiles);
    // Neither a stage nor a backup folder may appear: the refusal has to come before the
    // installation folder is changed.
    EXPECT_EQ(namesIn(update.root), (std::vector<std::string>{"TALVEK POS.exe", "_internal"}));
    // The foreign journal and the request stay as they were, so the update they belong to can
    // still be recovered.
    EXPECT_EQ(readUpdateJournal(update.cache)->phase, "replacing");
    EXPECT_TRUE(update.has("pending.json"));
  }
}

// Version 6.5.0 gives a binding mismatch while its journal is unfinished, as the test above shows.
// In the two resting phases there is nothing left to recover, so the same version must not stand
// in the way.
TEST(ApplyPOSUpdate, AResolvedJournalOfAnyVersionLetsTheUpdateStart) {
  SKIP_WITHOUT_RUNNABLE_LAUNCHER();
  for (auto resting : {journalCommitted, journalRolledBack}) {
    updateSetup update("ready");
    writeJournal(update, update.plan.root, "6.5.0", resting);
    // Leftovers of that earlier update are cleared first.
    fs::create_directories(update.root / ".talvek-update-stage" / "failed-internal");
    writeBytes(update.root / ".talvek-update-backup" / "old.txt", "");
    EXPECT_EQ(update.apply(), "");
    EXPECT_EQ(installedFiles(update.root), update.newFiles);
    EXPECT_FALSE(reported(update, "Recovering an interrupted update", 5));
  }
}

TEST(ApplyPOSUpdate, AStagingFailureRollsBackWithItsOwnError) {
  updateSetup update("ready");
  // The release now disagrees with its own package, so staging fails before the new application
  // could be started.
  update.release.sha256 = std::string(64, '0');
  std::string error = update.apply();
  // The wording is left open; what counts is that the returned error and the one recorded in
  // last-error.json are the same.
  EXPECT_NE(error, "");
  EXPECT_EQ(installedFiles(update.root), update.oldFiles);
  EXPECT_EQ(phase(update), "rolled-back");
  std::string recorded;
  ASSERT_TRUE(readUpdateJSON(update.cache / "last-error.json", {{"error", recorded}}));
  EXPECT_EQ(recorded, error);
  EXPECT_TRUE(update.has("failed-pending.json"));
  EXPECT_FALSE(update.has("pending.json"));
}

// The part of an update that runs on every target here: the staged application swapped
// in, started and accepted, then stopped and rolled back as a failed commit would be.
TEST(SwapInStagedUpdate, TheStartedApplicationIsStoppedAndRolledBack) {
  updateSetup update("ready");
  const fs::path stage = update.root / ".talvek-update-stage";
  // Fills the stage folder by hand from newFiles, in place of the staging step that would check
  // and unpack a release.
  for (const auto& [path, data] : update.newFiles) {
    fs::create_directories((stage / path).parent_path());
    writeBytes(stage / path, data);
  }
  // The launcher was written as plain data; on Linux it needs the execute permission before it can
  // be started.
  fs::permissions(stage / "TALVEK POS.exe", fs::perms::owner_all);
  auto swapped = swapInStagedUpdate(update.root);
  ASSERT_TRUE(swapped) << swapped.error().text;
  EXPECT_EQ(installedFiles(update.root), update.newFiles);
  // The swap must move the complete old installation into the backup, the launcher and the four
  // files of _internal, since the rollback below has no other source.
  EXPECT_EQ(installedFiles(update.root / ".talvek-update-backup"),
            (std::map<std::string, std::string>{
                {"TALVEK POS.exe", "previous launcher"},
                {"_internal/core.fpk", update.oldFiles["_internal/core.fpk"]},
                {"_internal/python/lib/os.py", update.oldFiles["_internal/python/lib/os.py"]},
                {"_internal/double.json", update.oldFiles["_internal/double.json"]},
                {"_internal/empty.txt", ""}}));

  // The application gets the same token and cache folder that awaitUpdateReady is given below;
  // that is how its ready report is found and matched to this update.
  auto started = launchInFolder(
      update.root / "TALVEK POS.exe",
      {"--update-resume", token, "--update-cache", platform::utf8FromPath(update.cache)});
  ASSERT_TRUE(started) << started.error().text;
  // The watch takes over the started process, so from here on it is reached through app.
  updateAppWatch app(std::move(*started));
  ASSERT_TRUE(app.start());
  auto ready = awaitUpdateReady(app, update.cache, token, newVersion, applyTimes);
  ASSERT_TRUE(ready) << ready.error().text;

  // The order matters: stop the process tree, wait up to 10 s for its end, then roll back. On
  // Windows a program that still runs keeps its files in use, and moving them could fail.
  platform::stopUpdateProcessTree(app.id(), update.root);
  EXPECT_TRUE(app.waitEnded(10s));
  auto rolledBack = rollbackPOSUpdate(update.root);
  ASSERT_TRUE(rolledBack) << rolledBack.error().text;
  EXPECT_EQ(installedFiles(update.root), update.oldFiles);
  // The rejected _internal is set aside in the stage folder. It has five files against four in the
  // previous version, so the count also shows which of the two was moved there.
  EXPECT_EQ(installedFiles(stage / "failed-internal").size(), 5u);
}

// Only the format is changed, so the release claims to be a setup while its other fields still
// describe the default kind. The metadata check refuses it, and the failure is recorded like any
// other rollback.
TEST(ApplyPOSUpdate, ASetupReleaseFailingItsChecksLeavesThePreviousVersion) {
  updateSetup update("ready");
  update.release.format = "inno-setup";
  EXPECT_EQ(update.apply(), "Invalid signed setup metadata.");
  EXPECT_EQ(phase(update), "rolled-back");
  EXPECT_TRUE(update.has("failed-pending.json"));
  EXPECT_EQ(installedFiles(update.root), update.oldFiles);
}

}  // namespace
}  // namespace talvek
