#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/child_process.h"
#include "platform/file.h"
#include "updater/install_plan.h"
#include "updater/release_manifest.h"
#include "updater/update_app_watch.h"
#include "updater/update_staging.h"

namespace talvek {

// Starts the updated application (in the update helper: as the user who started the
// update).
using updateAppLaunch = std::function<result<platform::childProcess>(
    const std::filesystem::path& program, const std::vector<std::string>& args)>;

// Replaces the installed application in the plan's install root with the release from
// the checked archive, announcing each step in journal.json of the cache folder first;
// an unfinished journal of the same root and version is rolled back first, one of
// another root or version is refused. The new application is started with the restart
// receipt ("--update-resume", the plan's token, the plan's arguments) and the update is
// committed once it reports ready in app-ready.json and still runs shortly after. Any
// failure after the journal's first write rolls the install root back to the previous
// version (records: last-error.json, failed-pending.json) before its error is returned.
// progress is told each step's text and percentage.
status applyPOSUpdate(const updateInstallPlan& plan, const std::filesystem::path& cache,
                      const releaseInfo& release, platform::file& archive,
                      const stageProgress& progress, const updateAppLaunch& launch,
                      const updateApplyTimes& times = {});

// Puts the staged application (_internal and the launcher of the stage folder) in the
// place of the installed one, which goes to the backup folder (created here): _internal
// is renamed twice and the launcher replaced in one operation, so that rollbackPOSUpdate
// can undo it from any point.
status swapInStagedUpdate(const std::filesystem::path& root);

}  // namespace talvek
