#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/error.h"

namespace talvek {

// What the maker says about a release; the rest is measured or taken from the clock.
struct releaseRequest {
  std::filesystem::path download;
  std::string url;
  std::string version;
  std::string format;  // "", "inno-setup" or "inno-setup-zip"
  std::optional<std::filesystem::path> setupFile;
  std::string platform;
  bool required = false;
};

// The manifest payload offering the release, issued and published at nowMillis: the
// download's SHA-256 and size and, for the setup formats, the installer's (for
// "inno-setup" the download itself unless --setup-file names it). A release that the
// launcher would refuse is refused here.
result<std::string> releaseManifestPayload(const releaseRequest& request, std::int64_t nowMillis);

}  // namespace talvek
