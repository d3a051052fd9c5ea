#include "launcher/startup_prelude.h"

#include "launcher/message.h"
#include "native/native_appearance.h"
#include "native/startup_splash.h"

namespace talvek {

bool runUpdatePrelude(const std::filesystem::path&, const launchOptions& options,
                      cleanupStack& cleanups) {
  auto splash = startStartupSplash(readUpdateTheme(options.updateCache));
  cleanups.push([splash] {
    closeStartupSplash();
    waitStartupSplashEnded(splash);
  });
  // The install presence of other launchers and the resumption of an interrupted update
  // come with the updater; this build has none of them. An update restart or cache
  // binding asked of it is refused rather than accepted unchecked.
  if (!options.updateCache.empty() || !options.updateResume.empty()) {
    message("TALVEK POS update", "This TALVEK POS build cannot apply updates.");
    return false;
  }
  return true;
}

}  // namespace talvek
