/*
 * Turns a signed manifest envelope into a payload that the updater may act on. verifiedUpdate has
 * decodeSigned check the signature and fill the payload through readSignedRecord, then tests
 * purpose, product, platform and age, and last the release by validRelease, which ends in
 * validSetupRelease. releaseJSON goes the other way and writes a release in a form that the same
 * reader accepts.
 */
#include "updater/release_manifest.h"

#include "base/clock.h"
#include "base/digest.h"
#include "base/signed_envelope.h"
#include "platform/url_parts.h"
#include "updater/release_version.h"

namespace talvek {
namespace {

constexpr std::int64_t smallestDownload = 1024;
constexpr std::int64_t largestDownload = 2147483648;
// Both limits are inclusive and relative to the reference time, which for a queued update is when
// it was accepted.
constexpr std::chrono::milliseconds oldestIssued = std::chrono::hours(24);
constexpr std::chrono::milliseconds newestIssued = std::chrono::minutes(5);

bool downloadSize(std::int64_t bytes) {
  return bytes >= smallestDownload && bytes <= largestDownload;
}

// An absolute https address with a host, naming no user and carrying no fragment.
bool downloadURL(std::string_view text) {
  auto parts = platform::parseURL(text);
  return parts && parts->scheme == "https" && !parts->host.empty() && !parts->userInfo &&
         !parts->fragment;
}

}  // namespace

bool validRelease(const releaseInfo& release, std::int64_t issued) {
  // The comparison only tests that the version parses. Its order is ignored, so "0.0.0" itself
  // passes: a result holding 0 still counts as present.
  return downloadURL(release.url) && compareVersion(release.version, "0.0.0") &&
         isSha256Hex(release.sha256) && downloadSize(release.bytes) &&
         release.published <= issued && validSetupRelease(release);
}

nlohmann::json releaseJSON(const releaseInfo& release) {
  nlohmann::json out{{"version", release.version},   {"sha256", release.sha256},
                     {"bytes", release.bytes},       {"url", release.url},
                     {"required", release.required}, {"published", release.published}};
  // Left out rather than written empty: on reading, an absent member leaves the default, which
  // validSetupRelease takes as an update package.
  if (!release.format.empty()) out["format"] = release.format;
  if (!release.setupSHA256.empty()) out["setup_sha256"] = release.setupSHA256;
  if (release.setupBytes != 0) out["setup_bytes"] = release.setupBytes;
  return out;
}

status readSignedRecord(const jsonValue& value, updatePayload& payload) {
  // Taken as raw JSON first, so that an absent or null release can be told from a faulty one.
  jsonValue release;
  if (auto read = readJSONRecord(value, {{"purpose", payload.purpose},
                                         {"v", payload.v},
                                         {"product", payload.product},
                                         {"platform", payload.platform},
                                         {"issued", payload.issued},
                                         {"release", release}});
      !read) {
    return read;
  }
  if (release.is_null()) return {};
  // Read back inside its object, so that the reader names a faulty member "release.x".
  jsonValue holder = jsonValue::object();
  holder["release"] = std::move(release);
  releaseInfo info;
  auto read = withReleaseMembers(info, [&](std::initializer_list<jsonMember> members) {
    return readJSONRecord(holder, {{"release", members}});
  });
  if (!read) return read;
  // Set only after the whole release was read, so a failed read leaves no half-filled release in
  // the payload.
  payload.release = std::move(info);
  return {};
}

result<updatePayload> verifiedUpdate(std::string_view manifestText, std::string_view signatureText,
                                     std::string_view keyText,
                                     std::chrono::system_clock::time_point reference) {
  updatePayload payload;
  if (auto decoded =
          decodeSigned(manifestText, signatureText, keyText, updatePayloadLimit, payload);
      !decoded) {
    return fail(decoded.error());
  }
  // Members missing from the manifest keep their defaults and fail here: an empty purpose, v 0, or
  // issued 0, which lies far before the window.
  if (payload.purpose != "talvek-update" || payload.v != 1 || payload.product != productCode ||
      payload.platform != platformCode || payload.issued < unixMillis(reference - oldestIssued) ||
      payload.issued > unixMillis(reference + newestIssued)) {
    return fail("invalid or stale POS update manifest");
  }
  // A payload without a release is a success; callers must test release before using it.
  if (payload.release && !validRelease(*payload.release, payload.issued)) {
    return fail("invalid POS release");
  }
  return payload;
}

bool validSetupRelease(const releaseInfo& release) {
  // Without a format, a stray digest or size is refused rather than ignored.
  if (release.format.empty()) return release.setupSHA256.empty() && release.setupBytes == 0;
  if (release.format != "inno-setup" && release.format != "inno-setup-zip") return false;
  if (!isSha256Hex(release.setupSHA256) || !downloadSize(release.setupBytes)) return false;
  // The download is an archive here, so the installer's digest and size may differ from its own.
  // For "inno-setup" both must be equal.
  if (release.format == "inno-setup-zip") return true;
  return release.setupSHA256 == release.sha256 && release.setupBytes == release.bytes;
}

}  // namespace talvek
