#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "base/error.h"
#include "platform/file.h"
#include "updater/release_manifest.h"
#include "updater/update_package.h"

namespace talvek {

// Free space staging needs beyond the archived files, and copying one unchanged file
// beyond its size.
inline constexpr std::int64_t updateStageSpaceMargin = 33554432;
inline constexpr std::int64_t updateCopySpaceMargin = 16777216;

// Told the step's text and a percentage (10 to 75) after each staged file.
using stageProgress = std::function<void(std::string_view text, int percent)>;

// The percentage reported after done of total bytes were staged: 10 + done × 65 ÷ total,
// and 75 for a package of zero-byte files only.
int stagePercent(std::int64_t done, std::int64_t total);

// Builds the complete new application of the release in the folder stage (which must
// not exist; its parent must) from the archive release.zip, checked against the release's
// size and SHA-256 and with inspectUpdatePackage. Archived files are copied through the
// archive's CRC check while they are hashed; the unchanged files of a delta package (whose
// base must be this launcher's version) are taken from the install root after the
// installed file has passed hashUpdateReader, as hard links where the file system allows
// it and as copies otherwise. The archive's check runs beside the inspection and the
// hashing of the installed files, but its error comes first and nothing is written before
// every check has passed. Folders are created 0700, files exclusively and 0600, except the
// launcher, which the owner may run (0700). The launcher is written under a temporary name
// that is renamed to "TALVEK POS.exe" once every other file is complete and it has passed
// updateX86Launcher, so a stage cut short at any point has no launcher and cannot pass for a
// complete one. Nothing in the install root is changed; on failure what was created stays in
// the stage folder.
result<updatePackage> stageUpdatePackage(const std::filesystem::path& installRoot,
                                         const std::filesystem::path& stage,
                                         platform::file& archive, const releaseInfo& release,
                                         const stageProgress& progress = nullptr);

}  // namespace talvek
