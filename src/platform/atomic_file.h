#pragma once

#include <filesystem>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// Replaces the file at target with bytes so that target holds either its old or its new
// content, whatever happens: the bytes go to a new file "metadata-<random digits>.tmp"
// in target's folder (0600 on Linux), which is flushed to disk, closed and renamed over
// target. The temporary file is removed on every failure.
status replaceFileAtomically(const std::filesystem::path& target, std::string_view bytes);

// Creates folder and every missing folder above it, owner-only on Linux (0700). An
// existing folder (or a link to one) is accepted as it is.
status createPrivateFolder(const std::filesystem::path& folder);

}  // namespace talvek::platform
