#include "launcher/startup_prelude.h"

#include "launcher/message.h"

namespace talvek {

bool runUpdatePrelude(const std::filesystem::path&, const launchOptions& options, cleanupStack&) {
  // The splash, the install presence of other launchers and the resumption of an
  // interrupted update come with the updater and the native windows; this build has
  // none of them. An update restart or cache binding asked of it is refused rather than
  // accepted unchecked.
  if (!options.updateCache.empty() || !options.updateResume.empty()) {
    message("TALVEK POS update", "This TALVEK POS build cannot apply updates.");
    return false;
  }
  return true;
}

}  // namespace talvek
