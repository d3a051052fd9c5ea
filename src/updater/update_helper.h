#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "updater/update_staging.h"

namespace talvek {

// What the update helper runs while its window shows the progress.
using updateHelperWork = std::function<status(const stageProgress& progress)>;

// The update window as the helper uses it (the launcher gives it the native one).
class updateHelperWindow {
 public:
  virtual ~updateHelperWindow() = default;
  // Shows the window for the version, dark or light, runs work on a task of its own and
  // returns the work's outcome once the window has closed (or the error that kept the
  // window from opening).
  virtual status run(std::string_view version, bool dark, const updateHelperWork& work) = 0;
};

// The update helper mode (--apply-pos-update and its arguments: the install root, the
// hand-off token, the app's process id, optionally the update cache folder). Proves
// that the app of this install root started it for this update, keeps the app's user,
// takes the install presence, confirms with helper-ready.json, then in the window waits
// for the app to end, checks the download once more and applies it. A failed update is
// recorded in last-error.json, and unless the install root is left between states
// (the journal unfinished) the queued update is set aside and the previous version
// reopened. The error is that of a check before the window opened.
status runUpdateHelper(const std::vector<std::string>& args, updateHelperWindow& window);

}  // namespace talvek
