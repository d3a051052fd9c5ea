#pragma once

#include <optional>
#include <string_view>

#include "base/error.h"
#include "updater/release_manifest.h"
#include "updater/update_progress.h"

namespace talvek {

// What the online client hands the results of its update checks to. The online client
// calls consider and checkFailed while it holds its own lock, so an implementation must
// never wait on the online client from them.
class posUpdater {
 public:
  virtual ~posUpdater() = default;

  // After every manifest that was fetched and verified: its two texts as received, the
  // release it offers when that is newer than this launcher (else none), and whether a
  // person asked for the check.
  virtual void consider(std::string_view manifest, std::string_view signature,
                        const std::optional<releaseInfo>& newer, bool manual) = 0;
  // When the manifest could not be fetched or verified.
  virtual void checkFailed(const error& failure) = 0;
  // A copy of the current progress.
  virtual updateProgress state() = 0;
};

}  // namespace talvek
