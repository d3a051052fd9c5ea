#pragma once

#include <filesystem>
#include <string>

#include "base/error.h"
#include "updater/pos_updater.h"
#include "updater/update_handoff.h"
#include "updater/updater_control.h"

namespace talvek {

// The updater as the bridge's install request uses it: the stage of the session's update
// checker, and the hand-off of the queued release for the open workspace (the arguments
// "--data" and the workspace, recovery off), and the interface's ready report, which
// completes an update restart.
class desktopUpdateInstall final : public updaterControl {
 public:
  // settings: the update cache binding and the key; the appearance is read at each
  // hand-off.
  desktopUpdateInstall(posUpdater& checker, std::filesystem::path installRoot,
                       std::filesystem::path workspace, handoffSettings settings);

  std::string stage() override;
  result<bool> startPendingUpdate() override;
  void writeUpdateReady() override;

 private:
  posUpdater& checker_;
  std::filesystem::path installRoot_;
  std::filesystem::path workspace_;
  handoffSettings settings_;
};

}  // namespace talvek
