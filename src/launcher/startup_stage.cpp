/*
 * Keeps one small text file in the workspace naming the latest recorded stage.
 */
#include "launcher/startup_stage.h"

#include "platform/atomic_file.h"

namespace talvek {

void writeStartupStage(const std::filesystem::path& workspace, std::string_view stage) {
  (void)platform::replaceFileAtomically(workspace / "startup-stage.txt", stage);
}

}  // namespace talvek
