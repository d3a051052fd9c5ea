#pragma once

// A real update package served by nginx and by the fault server, and an update cache to
// download it into, for the download tests (header-only).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "base/clock.h"
#include "platform/http_services_fixture.h"
#include "updater/queued_update_fixture.h"
#include "updater/update_checker.h"
#include "updater/update_download.h"
#include "updater/update_staging_fixture.h"

namespace talvek::downloadFixture {

namespace fs = std::filesystem;

inline const std::string connectionMessage =
    "Could not download the update. Check your internet connection.";
inline const std::string interruptedMessage =
    "The download was interrupted. It will resume automatically.";

// The download's progress reports as they came.
class recordedProgress final : public downloadProgress {
 public:
  void resumedAt(std::int64_t offset) override {
    resumed = offset;
    written_ = 0;
  }
  void written(std::size_t count) override { written_ += static_cast<std::int64_t>(count); }
  void verifying() override { verified = true; }
  std::int64_t writtenSoFar() const { return written_; }
  void reset() {
    resumed = -1;
    verified = false;
    written_ = 0;
  }

  std::int64_t resumed = -1;  // -1: no transfer started
  bool verified = false;

 private:
  std::atomic<std::int64_t> written_ = 0;
};

// A signed release of a real update package, served by nginx and by the fault server, and
// an update cache to download it into.
class releaseDownload : public testing::Test {
 protected:
  void SetUp() override {
    services = platform::httpTestServices::load();
    if (!services.unavailable.empty()) GTEST_SKIP() << services.unavailable;
    ASSERT_EQ(services.failed, "");
    package.fullPackage();
    package.writeArchive();
    archive = package.archiveBytes;
    auto [served, address] = services.servedFolder();
    platform::writeBytes(served / "release.zip", archive);
    nginxURL = address + "/release.zip";
    servedName = served.filename().string() + "/release.zip";
    fs::create_directories(root);
    release = package.release;
    release.url = nginxURL;
  }

  std::string faultURL(const std::string& mode) const {
    return services.faults + "/release/" + mode + "/" + servedName;
  }

  // Issued a minute before `at` (Unix milliseconds), as the online service signs it.
  updateEnvelope envelopeFor(const releaseInfo& offered, std::int64_t at = nowUnixMillis()) const {
    std::int64_t issued = at - 60'000;
    nlohmann::json manifest = {{"purpose", "talvek-update"}, {"v", 1},
                               {"product", productCode},     {"platform", platformCode},
                               {"issued", issued},           {"release", releaseJSON(offered)}};
    manifest["release"]["published"] = issued - dayMillis;
    auto texts = *signPayload(manifest.dump(), signingKey().seed);
    return {texts.payload, texts.signature};
  }

  status attempt(const std::string& url, std::stop_token stop = {}) {
    progress.reset();
    releaseInfo offered = release;
    offered.url = url;
    releaseDownloader downloader(cache, root, keyText(), services.ca);
    return downloader.download(stop, envelopeFor(offered), offered, progress);
  }

  std::string failure(const std::string& url) {
    auto done = attempt(url);
    return done ? "" : done.error().text;
  }

  // The updater's state once done is true of it, or after a minute.
  template <typename condition>
  static updateProgress waitFor(updateChecker& updater, condition done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(updater.state()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return updater.state();
  }

  static updateProgress waitUntilDone(updateChecker& updater) {
    return waitFor(updater, [](const updateProgress& p) {
      return p.stage != "downloading" && p.stage != "verifying";
    });
  }

  std::uint64_t partSize() const {
    std::error_code ignored;
    return fs::file_size(cache / "download.part", ignored);
  }

  void expectQueued() {
    EXPECT_EQ(platform::readBytes(cache / "release.zip"), archive);
    EXPECT_FALSE(fs::exists(cache / "download.part"));
    auto queued = readPending(cache, root, keyText());
    ASSERT_TRUE(queued.outcome) << queued.outcome.error().text;
    EXPECT_EQ(queued.release->sha256, release.sha256);
    EXPECT_TRUE(progress.verified);
  }

  // Leaves download.part with the first half of the release, from a server that closes
  // the connection halfway.
  void cutHalfway() {
    EXPECT_EQ(failure(faultURL("cut")), interruptedMessage);
    ASSERT_EQ(partSize(), archive.size() / 2);
  }

  platform::httpTestServices services;
  stagingFixture::packageStaging package;
  std::string archive, nginxURL, servedName;
  fs::path root = package.folder / "install";
  fs::path cache = package.folder / "cache" / "TALVEK POS" / "updates" / "id";
  releaseInfo release;
  recordedProgress progress;
};

}  // namespace talvek::downloadFixture
