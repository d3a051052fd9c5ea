/*
 * Carries one update through from an earlier interrupted attempt to a committed or rolled-back
 * installation. run() first undoes unfinished work, then stages and swaps (or runs the setup),
 * launches the new application and waits for its report. The journal phase is written before the
 * work it names, so a process that dies midway leaves a record from which the next run can
 * recover. Once the first phase is written, errors end in rollBack, which needs the backup folders
 * and the launched process kept in app_.
 */
#include "updater/update_apply.h"

#include <memory>
#include <optional>

#include "base/path_clean.h"
#include "platform/path_text.h"
#include "platform/update_process_tree.h"
#include "platform/update_replace_file.h"
#include "updater/setup_install.h"
#include "updater/update_app_watch.h"
#include "updater/update_journal.h"
#include "updater/update_kill_point.h"
#include "updater/update_package.h"
#include "updater/update_records.h"
#include "updater/update_rollback.h"
#include "updater/update_stage.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

// "%v. more": the first error's sentence followed by more, without doubling its full stop.
error extended(const error& first, std::string_view more) {
  // Joins "Disk full." and "Reopen POS." as "Disk full. Reopen POS."; the code stays that of the
  // first error.
  std::string text = first.text;
  if (text.ends_with('.')) text.pop_back();
  return error{text + ". " + std::string(more), first.code};
}

class updateApply {
 public:
  updateApply(const updateInstallPlan& plan, const fs::path& cache, const releaseInfo& release,
              platform::file& archive, const stageProgress& progress, const updateAppLaunch& launch,
              const updateApplyTimes& times)
      : plan_(plan),
        cache_(cache),
        release_(release),
        archive_(archive),
        progress_(progress),
        launch_(launch),
        times_(times),
        root_(platform::pathFromUTF8(plan.root)),
        stage_(root_ / updateStageFolderName) {}

  status run() {
    // Recovery must come before the folder removals below: it restores from the backup folder, and
    // deleting that first would lose the previous version.
    if (auto recovered = recoverUnfinished(); !recovered) return recovered;
    if (auto removed = removeOwnedUpdateFolder(root_, updateStageFolderName); !removed)
      return removed;
    if (auto removed = removeOwnedUpdateFolder(root_, releaseBackupFolderName(release_)); !removed)
      return removed;
    // Errors up to and including this write return directly; later ones go through rollBack.
    if (auto written = writePhase(journalPreparing); !written) return written;
    auto applied = replaceAndLaunch();
    if (!applied) return rollBack(applied.error());
    return commit();
  }

 private:
  void report(std::string_view text, int percent) {
    if (progress_) progress_(text, percent);
  }

  status writePhase(std::string_view phase) {
    // The kill point after the write lets the crash test stop with a phase recorded and its work
    // not yet begun.
    auto written =
        writeUpdateJournal(cache_, {plan_.root, plan_.token, release_.version, std::string(phase)});
    TALVEK_UPDATE_KILL_POINT();
    return written;
  }

  status recoverUnfinished() {
    auto journal = readUnfinishedUpdate(cache_);
    if (!journal) return {};
    // A journal of another root or version is refused before anything is changed, because its
    // backups do not belong to this release.
    if (!sameUpdatePath(journal->root, plan_.root) || journal->version != release_.version)
      return fail("Interrupted update binding mismatch.");
    report("Recovering an interrupted update", 5);
    // Success here does not end the run: the same release is then applied from the start.
    return rollbackReleaseUpdate(root_, release_);
  }

  status replaceAndLaunch() {
    report("Checking and preparing the update", 8);
    auto replaced = setupRelease(release_) ? installSetup() : replaceWithStage();
    if (!replaced) return replaced;

    report("Opening the updated TALVEK POS", 92);
    // Recorded before the launch, so a helper that dies while the application starts still leaves
    // an unfinished update to roll back.
    if (auto written = writePhase(journalLaunching); !written) return written;
    return launchAndAwaitReady();
  }

  // The setup program replaces the installation itself and keeps the previous one in
  // the setup backup folder.
  status installSetup() {
    if (auto written = writePhase(journalReplacing); !written) return written;
    auto installed = installSameSetup(plan_, cache_, release_, archive_, progress_);
    TALVEK_UPDATE_KILL_POINT();
    return installed;
  }

  status replaceWithStage() {
    // Each staging report is also a kill point, which lets the crash test stop inside the staging
    // work.
    auto staged = stageUpdatePackage(root_, stage_, archive_, release_,
                                     [this](std::string_view text, int percent) {
                                       report(text, percent);
                                       TALVEK_UPDATE_KILL_POINT();
                                     });
    if (!staged) return fail(staged.error());
    report("Verifying the new application", 78);
    // A stage that fails here is given up before swapInStagedUpdate has moved any installed file.
    if (auto verified = verifyUpdateStage(stage_, release_.version); !verified) return verified;

    if (auto written = writePhase(journalReplacing); !written) return written;
    return swapInStagedUpdate(root_);
  }

  status launchAndAwaitReady() {
    std::vector<std::string> args = {"--update-resume", plan_.token};
    // The token pair comes first and the plan's arguments follow unchanged, for example
    // "--update-resume", token, "--update-cache", path.
    args.insert(args.end(), plan_.args.begin(), plan_.args.end());
    auto started = launch_(root_ / updateLauncherName, args);
    if (!started) return fail(started.error());
    // Kept in app_ before start(), so that rollBack can stop the process even if watching it
    // fails.
    app_ = std::make_unique<updateAppWatch>(std::move(*started));
    if (auto watching = app_->start(); !watching) return watching;

    return awaitUpdateReady(*app_, cache_, plan_.token, release_.version, times_);
  }

  status rollBack(const error& first) {
    // app_ is null when the failure came before the launch. Otherwise the process must have ended
    // before files are moved back under it; if it outlasts endLimit, the files and the "launching"
    // journal stay as they are for a later recovery.
    if (app_) {
      platform::stopUpdateProcessTree(app_->id(), root_);
      if (!app_->ended() && !app_->waitEnded(times_.endLimit))
        return fail(
            extended(first, "The new application is still running; reopen POS to recover."));
    }
    report("Restoring the previous version", 85);
    // If the restore fails, the rolled-back phase is not written, so the update still counts as
    // unfinished and the next run tries again.
    if (auto restored = rollbackReleaseUpdate(root_, release_); !restored)
      return fail(extended(first, "Automatic rollback needs recovery: " + restored.error().text));
    (void)writePhase(journalRolledBack);
    (void)writeUpdateJSON(
        cache_ / "last-error.json",
        {{"error", first.text}, {"version", release_.version}, {"sha256", release_.sha256}});
    (void)platform::renameReplacing(cache_ / "pending.json", cache_ / "failed-pending.json");
    // The caller gets the original error even after a complete restore; failures to write the
    // records above are ignored.
    return fail(first);
  }

  status commit() {
    // Until this phase is written the update can still be undone, so a failed write stops the new
    // application and restores the previous version.
    if (auto written = writePhase(journalCommitted); !written) return rollBack(written.error());
    (void)platform::renameReplacing(cache_ / "pending.json", cache_ / "installed.json");
    (void)platform::renameReplacing(cache_ / "last-error.json", cache_ / "previous-error.json");
    // Only after the commit, since rolling back a setup release needs this backup.
    if (setupRelease(release_)) (void)removeOwnedUpdateFolder(root_, setupBackupFolderName);
    report("Update installed", 100);
    return {};
  }

  const updateInstallPlan& plan_;
  const fs::path& cache_;
  const releaseInfo& release_;
  platform::file& archive_;
  const stageProgress& progress_;
  const updateAppLaunch& launch_;
  const updateApplyTimes& times_;
  const fs::path root_;
  const fs::path stage_;
  // Null until a launch succeeds; rollBack takes that to mean there is no process to stop.
  std::unique_ptr<updateAppWatch> app_;
};

}  // namespace

status swapInStagedUpdate(const fs::path& root) {
  const fs::path stage = root / updateStageFolderName;
  const fs::path backup = root / updateBackupFolderName;
  if (auto made = platform::createFolder(backup); !made) return made;
  TALVEK_UPDATE_KILL_POINT();
  // The old folder must leave before the new one can take its name. A stop between the two moves
  // leaves the root without an _internal, with the previous one waiting in the backup folder.
  if (auto moved = moveUpdateItem(root / internalFolderName, backup / internalFolderName); !moved)
    return moved;
  if (auto moved = moveUpdateItem(stage / internalFolderName, root / internalFolderName); !moved)
    return moved;
  // The launcher goes last, after the new _internal is in place; the replaced one lands in the
  // backup folder.
  auto replaced = platform::updateReplaceFile(root / updateLauncherName, stage / updateLauncherName,
                                              backup / updateLauncherName);
  TALVEK_UPDATE_KILL_POINT();
  return replaced;
}

status applyPOSUpdate(const updateInstallPlan& plan, const fs::path& cache,
                      const releaseInfo& release, platform::file& archive,
                      const stageProgress& progress, const updateAppLaunch& launch,
                      const updateApplyTimes& times) {
  // The temporary holds references to these arguments, which is sound because run() finishes
  // within the same expression.
  return updateApply(plan, cache, release, archive, progress, launch, times).run();
}

}  // namespace talvek
