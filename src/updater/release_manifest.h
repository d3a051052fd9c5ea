#pragma once

#include <chrono>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/build_info.h"
#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// The release on offer in a release manifest; also the content of download.json.
struct releaseInfo {
  std::string format;  // "" (update package), "inno-setup" or "inno-setup-zip"
  std::string setupSHA256;
  std::int64_t setupBytes = 0;
  std::string version;
  std::string sha256;
  std::int64_t bytes = 0;
  std::string url;
  bool required = false;
  std::int64_t published = 0;  // Unix milliseconds
};

// The payload of a release manifest.
struct updatePayload {
  std::string purpose;
  std::int64_t v = 0;
  std::string product;
  std::string platform;
  std::int64_t issued = 0;  // Unix milliseconds
  std::optional<releaseInfo> release;
};

// The online service's address of this platform's release manifest.
inline const std::string updateManifestPath =
    std::string("/v3/updates/") + productCode + "/" + platformCode;

// Calls read with the member table of a release record (an
// std::initializer_list<jsonMember> bound to release, valid during the call) and returns
// its result: one table for the manifest's release and for download.json.
template <typename reader>
auto withReleaseMembers(releaseInfo& release, reader read) {
  return read({{"format", release.format},
               {"setup_sha256", release.setupSHA256},
               {"setup_bytes", release.setupBytes},
               {"version", release.version},
               {"sha256", release.sha256},
               {"bytes", release.bytes},
               {"url", release.url},
               {"required", release.required},
               {"published", release.published}});
}

// Reads a manifest payload (for decodeSigned): members matched without regard to
// case, unknown ones ignored; an absent or null release leaves release empty.
status readSignedRecord(const jsonValue& value, updatePayload& payload);

// Verifies a release manifest envelope against the key and checks that it is meant for
// this product and platform, was issued from 24 hours before to 5 minutes after the
// reference time, and that its release, if any, is well formed. Errors: those of
// decodeSigned, "invalid or stale POS update manifest" or "invalid POS release".
result<updatePayload> verifiedUpdate(std::string_view manifestText, std::string_view signatureText,
                                     std::string_view keyText,
                                     std::chrono::system_clock::time_point reference);

// The release rules: an absolute https download address with a host and without user
// information or fragment, a valid version, a lower-case SHA-256, a size of 1024 to
// 2147483648 bytes, published no later than the manifest's issued time, and
// consistent setup fields.
bool validRelease(const releaseInfo& release, std::int64_t issued);

// The release as the launcher writes it (download.json): members sorted, format and
// the setup fields left out when empty or zero.
nlohmann::json releaseJSON(const releaseInfo& release);

// Whether the release's format and setup fields agree: no setup fields for an update
// package; a valid setup digest and size for the setup formats, which for
// "inno-setup" (the download is the installer) must equal the download's own.
bool validSetupRelease(const releaseInfo& release);

}  // namespace talvek
