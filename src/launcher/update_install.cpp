/*
 * Binds the session's update checker, the open workspace and the hand-off settings together, and
 * passes each request on to the checker or the updater's functions.
 */
#include "launcher/update_install.h"

#include <utility>

#include "native/native_appearance.h"
#include "platform/path_text.h"
#include "updater/update_resume.h"

namespace talvek {

desktopUpdateInstall::desktopUpdateInstall(posUpdater& checker, std::filesystem::path installRoot,
                                           std::filesystem::path workspace,
                                           handoffSettings settings)
    : checker_(checker),
      installRoot_(std::move(installRoot)),
      workspace_(std::move(workspace)),
      settings_(std::move(settings)) {}

std::string desktopUpdateInstall::stage() { return checker_.state().stage; }

result<bool> desktopUpdateInstall::startPendingUpdate() {
  // A copy, so the theme read now serves this hand-off alone.
  handoffSettings settings = settings_;
  settings.dark = readUpdateTheme(settings.updateCacheBinding);
  // The qualifier is needed: inside the class, the plain name finds this member and not the free
  // function.
  return talvek::startPendingUpdate(installRoot_, {"--data", platform::utf8FromPath(workspace_)},
                                    false, settings);
}

void desktopUpdateInstall::writeUpdateReady() {
  talvek::writeUpdateReady(installRoot_, settings_.updateCacheBinding);
}

}  // namespace talvek
