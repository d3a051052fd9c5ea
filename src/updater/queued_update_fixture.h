/*
 * Builds a cache folder that passes the queued update checks unless a test asks for a fault. A
 * queue describes the wanted state, manifestFor turns it into a payload, and queuedFixture signs
 * that and writes it beside a download of matching size. Readers must be given keyText and now
 * from here, since the signature and the times are made to fit them.
 */
#pragma once

// A release queued in an update cache, for the tests of reading it back.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "base/base64.h"
#include "base/build_info.h"
#include "base/envelope_signing.h"
#include "base/signature_fixture.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/queued_update.h"
#include "updater/update_records.h"

namespace talvek {

// A fixed clock, so that the time windows can be tested to the minute whenever the tests run.
inline const std::int64_t nowMillis = 1'800'000'000'000;
inline const auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(nowMillis));
inline const std::int64_t dayMillis = 86'400'000;
inline const std::int64_t releaseBytes = 4096;

inline const ed25519KeyPair& signingKey() {
  static const ed25519KeyPair pair = testKeyPair("queued release signer");
  return pair;
}

inline std::string keyText() { return base64StdEncode(signingKey().publicKey); }

// What a test queues: a manifest issued when the download was accepted, and a
// release.zip of the release's size.
struct queue {
  // Must stay above the launcher's own version, or the default queue would no longer count as
  // newer.
  std::string version = "99.0.0";
  std::int64_t accepted = nowMillis - 60'000;
  std::int64_t issued = nowMillis - 60'000;
  bool withRelease = true;
  bool forgedSignature = false;
  std::string format;  // a setup format, whose installer is the download itself
};

inline nlohmann::json manifestFor(const queue& q) {
  nlohmann::json manifest = {{"purpose", "talvek-update"},
                             {"v", 1},
                             {"product", productCode},
                             {"platform", platformCode},
                             {"issued", q.issued}};
  if (q.withRelease)
    manifest["release"] = {
        {"version", q.version},  {"sha256", std::string(64, 'c')},
        {"bytes", releaseBytes}, {"url", "https://downloads.example.com/pos.zip"},
        {"required", false},     {"published", q.issued - dayMillis}};
  // Digest and size repeat the download's, as validSetupRelease demands for "inno-setup".
  if (q.withRelease && !q.format.empty()) {
    manifest["release"]["format"] = q.format;
    manifest["release"]["setup_sha256"] = std::string(64, 'c');
    manifest["release"]["setup_bytes"] = releaseBytes;
  }
  return manifest;
}

struct queuedFixture {
  // Declared first because root and cache are initialised from it.
  platform::testFolder folder;
  std::filesystem::path root = folder / "TALVEK POS";
  std::filesystem::path cache = folder / "cache";

  queuedFixture() {
    std::filesystem::create_directories(root);
    std::filesystem::create_directories(cache);
  }

  pendingUpdate write(const queue& q) {
    auto texts = *signPayload(manifestFor(q).dump(), signingKey().seed);
    // A real signature by the right key, but over other bytes, so only the match with the payload
    // fails.
    if (q.forgedSignature) texts.signature = signPayload("{}", signingKey().seed)->signature;
    pendingUpdate record{
        {texts.payload, texts.signature}, q.accepted, platform::utf8FromPath(root)};
    EXPECT_TRUE(writeUpdateJSON(cache / "pending.json", pendingJSON(record)));
    // Only the size has to agree with the manifest: readQueuedUpdate looks at the file's kind and
    // length.
    platform::writeBytes(cache / "release.zip", std::string(releaseBytes, 'z'));
    return record;
  }
};

}  // namespace talvek
