#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "updater/release_manifest.h"

namespace talvek {

// A release manifest envelope exactly as the online service served it.
struct updateEnvelope {
  std::string manifest;
  std::string sig;
};

// pending.json: a downloaded and verified release waiting to be installed.
struct pendingUpdate {
  updateEnvelope envelope;
  std::int64_t accepted = 0;  // Unix milliseconds at which the download was queued
  std::string root;           // the install root it was queued for
};

// pending.json's JSON form, members sorted.
nlohmann::json pendingJSON(const pendingUpdate& record);

// What reading the queued update found. The record holds whatever was read, also when
// a later check failed; the release is there only when every check passed.
struct queuedUpdate {
  pendingUpdate record;
  std::optional<releaseInfo> release;
  status outcome;
};

// The release queued in the update cache for the install root, re-checked: the cache
// folder passes updateSafeDirectory; pending.json reads (a missing file gives the
// system's error); its root is the install root (compared cleaned and without regard
// to letter case) and its accepted time is at most 5 minutes after now ("Update
// installation binding is invalid."); its envelope verifies with the key as of the
// accepted time and carries a release ("The queued update signature is invalid."); the
// release is not older than this launcher ("The queued release is older than this
// installer."); release.zip is a regular file, not a link, of the release's size ("The
// queued update download is incomplete.").
queuedUpdate readQueuedUpdate(
    const std::filesystem::path& cacheFolder, const std::filesystem::path& installRoot,
    std::string_view keyText,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

// readQueuedUpdate, where only a release newer than this launcher counts: an equal one
// gives "No newer queued update." and no release.
queuedUpdate readPending(
    const std::filesystem::path& cacheFolder, const std::filesystem::path& installRoot,
    std::string_view keyText,
    std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

}  // namespace talvek
