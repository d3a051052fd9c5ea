#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"
#include "base/error.h"
#include "platform/file.h"
#include "updater/install_plan.h"
#include "updater/release_manifest.h"
#include "updater/update_staging.h"

namespace talvek {

inline constexpr const char* setupProgramName = "TALVEK POS Setup.exe";
// Free room kept on the cache's drive beyond the setup itself while it is written.
inline constexpr std::int64_t setupExtractionMargin = 33554432;
inline constexpr std::chrono::milliseconds setupRunLimit = std::chrono::minutes(30);

struct setupInstallSettings {
  // How long the setup may run before it is killed; tests shorten it.
  std::chrono::milliseconds runLimit = setupRunLimit;
};

// Writes the setup that the transport carries, verified by verifySetupTransport, to
// "TALVEK POS Setup.exe" in the update cache (replacing an earlier one) through a new
// "setup-*.tmp" file that is flushed, closed and renamed into place; on any failure the
// temporary file is removed. Needs the setup's size plus 32 MiB free on the cache's
// drive. Gives the setup's path.
result<std::filesystem::path> extractSetupTransport(const std::filesystem::path& cache,
                                                    byteReaderAt& transport,
                                                    const releaseInfo& release);

// The setup's arguments for an unattended update of the install root.
std::vector<std::string> setupArguments(std::string_view root);

// Installs the release with its setup program: checks the transport's size and SHA-256
// again, extracts the setup, holds it and its folders open so nothing can change them,
// checks the setup's own size and SHA-256, runs it hidden over plan.root with the update
// cache as working folder until it and every process it started have ended (all of them
// killed after settings.runLimit, or when the caller's process dies on Windows), then
// runs the installed launcher's package check for the release's version. A failed or unfinished run
// fails with "Setup did not complete: " and the cause.
status installSameSetup(const updateInstallPlan& plan, const std::filesystem::path& cache,
                        const releaseInfo& release, platform::file& transport,
                        const stageProgress& progress, setupInstallSettings settings = {});

}  // namespace talvek
