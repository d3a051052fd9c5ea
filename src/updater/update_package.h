#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/error.h"
#include "base/zip_reader.h"
#include "package/package_manifest.h"

namespace talvek {

inline constexpr std::string_view updateDescriptionName = "update.json";
inline constexpr std::string_view updateLauncherName = "TALVEK POS.exe";
inline constexpr std::string_view updatePackageFormat = "talvek-pos-update";
inline constexpr std::size_t updateDescriptionLimit = 2097152;
inline constexpr std::int64_t updateExpandedLimit = 4294967296;  // 4 GiB, also one file's
inline constexpr std::uint64_t updateExpansionRatioLimit = 1000;
inline constexpr std::size_t updateEntryLimit = 8193;  // the files and update.json

// The description update.json of an update package.
struct updatePackage {
  std::string format;       // "talvek-pos-update"
  std::int64_t v = 0;       // 1
  std::string version;      // the release's version
  std::string baseVersion;  // JSON "base_version": the installed version a delta builds on
  std::map<std::string, packageFile> files;  // every file of the new package

  bool delta() const { return !baseVersion.empty(); }
};

// An accepted update archive: its description and its entries by exact name (pointing
// into the zipArchive, which must outlive them).
struct inspectedUpdate {
  updatePackage description;
  std::unordered_map<std::string, const zipEntry*> entries;
};

// Reads update.json's text: the first JSON value, an object whose members (and those of
// each file) the record must have, matched without regard to letter case. Errors are
// those of the JSON reader.
result<updatePackage> readUpdatePackage(std::string_view text);

// Decides whether an archive is an acceptable update package for the release of
// version releaseVersion. Every size rule is checked from the central directory; the
// only content read is update.json, bounded by its recorded size. The first failing
// rule decides the error.
result<inspectedUpdate> inspectUpdatePackage(const zipArchive& archive,
                                             std::string_view releaseVersion);

}  // namespace talvek
