#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace talvek {

// One file of a package: its SHA-256 as 64 lower-case hexadecimal digits and its
// size. The JSON member names of the update records are "SHA256" and "Bytes".
struct packageFile {
  std::string SHA256;
  std::int64_t Bytes = 0;
};

// An entry of the package manifest compiled into the launcher. The path is relative
// to the install root with "/" separators and begins with "_internal/".
struct manifestEntry {
  std::string_view path;
  std::string_view sha256;
  std::int64_t bytes;
};

// The manifest of the package this launcher was built for, sorted by path (byte
// order). Generated at package build time (package_commercial_generated); a
// launcher built without a package has an empty manifest and refuses to start.
std::span<const manifestEntry> packageManifest();

}  // namespace talvek
