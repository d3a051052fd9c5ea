#include "launcher/startup_prelude.h"

#include <memory>

#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "launcher/message.h"
#include "native/native_appearance.h"
#include "native/startup_splash.h"
#include "updater/update_cache.h"
#include "updater/update_handoff.h"
#include "updater/update_journal.h"
#include "updater/update_presence.h"
#include "updater/update_resume.h"

namespace talvek {
namespace {

const char* const updateTitle = "TALVEK POS update";

// A later application of this install asked for the window: brought forward on the
// window thread once there is one.
void focusAppWindow() {
  if (auto queue = publishedAppUIQueue())
    queue->dispatch([window = queue->window()] { bringAppWindowToFront(window); });
}

}  // namespace

bool runUpdatePrelude(const std::filesystem::path& installRoot, const launchOptions& options,
                      cleanupStack& cleanups) {
  const bool dark = readUpdateTheme(options.updateCache);
  auto splash = startStartupSplash(dark);
  cleanups.push([splash] {
    closeStartupSplash();
    waitStartupSplashEnded(splash);
  });

  if (!options.updateCache.empty()) {
    if (auto bound = updateCache(installRoot, options.updateCache); !bound) {
      message(updateTitle, bound.error().text);
      return false;
    }
  }
  // An update restart is accepted only from the update helper of this install; the
  // receipt is kept for the interface's ready report.
  if (!options.updateResume.empty()) {
    if (auto accepted =
            validateUpdateResume(installRoot, options.updateResume, options.updateCache);
        !accepted) {
      message(updateTitle, accepted.error().text);
      return false;
    }
  }
  const bool resumed = !options.updateResume.empty();

  auto presence = updatePresence(installRoot, options.updateCache);
  if (!presence) {
    message(appTitle, presence.error().text);
    return false;
  }
  auto held = std::make_shared<platform::installPresence>(std::move(*presence));
  cleanups.push([held]() mutable { held.reset(); });
  if (held->existed() && !resumed) {
    updateFocusExisting(*held);
    return false;
  }
  // Without a listener later applications only fail to bring this window forward.
  if (!held->existed()) (void)held->serveFocusRequests(focusAppWindow);

  if (!resumed) {
    auto cache = updateCache(installRoot, options.updateCache);
    if (cache && readUnfinishedUpdate(*cache)) {
      handoffSettings settings;
      settings.updateCacheBinding = options.updateCache;
      settings.dark = dark;
      auto started = startPendingUpdate(installRoot, relaunchArguments(options), true, settings);
      if (!started) {
        message(updateTitle, started.error().text);
        return false;
      }
      if (*started) return false;
    }
  }
  return true;
}

}  // namespace talvek
