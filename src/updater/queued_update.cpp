/*
 * Reads the update waiting in the cache folder and repeats the checks on it before handing out its
 * release. Control runs from the folder to the record, its binding to the install root, the
 * signature, the version and last the download; the first failure ends the run. readPending starts
 * from that result and narrows it to newer releases. The record is filled before the later checks,
 * so their refusals still carry it.
 */
#include "updater/queued_update.h"

#include "base/build_info.h"
#include "base/clock.h"
#include "base/path_clean.h"
#include "platform/file.h"
#include "platform/path_text.h"
#include "updater/release_version.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

constexpr std::chrono::minutes acceptedLeeway{5};

// Dropping the release keeps the rule that a failed outcome comes without one; readPending needs
// this, as its release is already set when it refuses.
queuedUpdate refused(queuedUpdate found, std::string text) {
  found.release.reset();
  found.outcome = fail(std::move(text));
  return found;
}

// The manifest check has already held bytes to at least 1024, so the cast cannot turn a negative
// size into a huge one.
bool completeDownload(const std::filesystem::path& path, std::int64_t bytes) {
  auto identity = platform::pathIdentity(path);
  return identity && identity->kind == platform::fileKind::regular &&
         identity->size == static_cast<std::uint64_t>(bytes);
}

}  // namespace

nlohmann::json pendingJSON(const pendingUpdate& record) {
  return {{"accepted", record.accepted},
          {"envelope", {{"manifest", record.envelope.manifest}, {"sig", record.envelope.sig}}},
          {"root", record.root}};
}

queuedUpdate readQueuedUpdate(const std::filesystem::path& cacheFolder,
                              const std::filesystem::path& installRoot, std::string_view keyText,
                              std::chrono::system_clock::time_point now) {
  queuedUpdate found;
  if (auto safe = updateSafeDirectory(cacheFolder); !safe) {
    found.outcome = safe;
    return found;
  }
  auto& record = found.record;
  if (auto read = readUpdateJSON(
          cacheFolder / "pending.json",
          {{"envelope", {{"manifest", record.envelope.manifest}, {"sig", record.envelope.sig}}},
           {"accepted", record.accepted},
           {"root", record.root}});
      !read) {
    found.outcome = read;
    return found;
  }
  if (!sameUpdatePath(record.root, platform::utf8FromPath(installRoot)) ||
      record.accepted > unixMillis(now + acceptedLeeway))
    return refused(std::move(found), "Update installation binding is invalid.");

  // The manifest is judged as of this time, not now: one issued and accepted 30 days ago still
  // fits the 24-hour window.
  auto acceptedAt =
      std::chrono::system_clock::time_point(std::chrono::milliseconds(record.accepted));
  auto payload = verifiedUpdate(record.envelope.manifest, record.envelope.sig, keyText, acceptedAt);
  if (!payload || !payload->release)
    return refused(std::move(found), "The queued update signature is invalid.");
  const releaseInfo& release = *payload->release;

  auto order = compareVersion(release.version, version);
  if (!order || *order < 0)
    return refused(std::move(found), "The queued release is older than this installer.");
  if (!completeDownload(cacheFolder / "release.zip", release.bytes))
    return refused(std::move(found), "The queued update download is incomplete.");

  found.release = release;
  return found;
}

queuedUpdate readPending(const std::filesystem::path& cacheFolder,
                         const std::filesystem::path& installRoot, std::string_view keyText,
                         std::chrono::system_clock::time_point now) {
  auto found = readQueuedUpdate(cacheFolder, installRoot, keyText, now);
  if (!found.outcome) return found;
  // Success above guarantees a release to dereference. Order 0, the launcher's own version, passed
  // there but is refused here.
  auto order = compareVersion(found.release->version, version);
  if (!order || *order <= 0) return refused(std::move(found), "No newer queued update.");
  return found;
}

}  // namespace talvek
