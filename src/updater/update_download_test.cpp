#include "updater/update_download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/clock.h"
#include "platform/http_services_fixture.h"
#include "updater/queued_update_fixture.h"
#include "updater/update_cache_fixture.h"
#include "updater/update_checker.h"
#include "updater/update_staging_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

const std::string connectionMessage =
    "Could not download the update. Check your internet connection.";
const std::string interruptedMessage =
    "The download was interrupted. It will resume automatically.";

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

  updateEnvelope envelopeFor(const releaseInfo& offered) const {
    std::int64_t issued = nowUnixMillis() - 60'000;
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

TEST_F(releaseDownload, FreshDownloadIsVerifiedAndQueued) {
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, 0);
  EXPECT_EQ(progress.writtenSoFar(), static_cast<std::int64_t>(archive.size()));
  expectQueued();

  // The same release again: queued already, so nothing is requested (nothing listens there).
  ASSERT_TRUE(attempt("https://127.0.0.1:1/release.zip"));
  EXPECT_EQ(progress.resumed, -1);
}

TEST_F(releaseDownload, ResumesAfterTheTransferIsCut) {
  cutHalfway();
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(archive.size() / 2));
  EXPECT_EQ(progress.writtenSoFar(),
            static_cast<std::int64_t>(archive.size() - archive.size() / 2));
  expectQueued();
}

TEST_F(releaseDownload, ServerIgnoringRangeStartsAgain) {
  cutHalfway();
  ASSERT_TRUE(attempt(faultURL("ignore-range")));
  EXPECT_EQ(progress.resumed, 0);
  expectQueued();
}

TEST_F(releaseDownload, WrongContentRangeKeepsThePartialFile) {
  cutHalfway();
  EXPECT_EQ(failure(faultURL("bad-range")), "Invalid resumed update download.");
  EXPECT_EQ(partSize(), archive.size() / 2);
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(archive.size() / 2));
  expectQueued();
}

TEST_F(releaseDownload, CompressedAnswerIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(failure(faultURL("gzip")), "Unexpected update compression.");
  EXPECT_FALSE(fs::exists(cache / "download.part"));
  EXPECT_FALSE(fs::exists(cache / "download.json"));
}

TEST_F(releaseDownload, OneByteTooManyFailsAndTheNextAttemptStartsOver) {
  EXPECT_EQ(failure(faultURL("extra-byte")), interruptedMessage);
  EXPECT_EQ(partSize(), archive.size() + 1);
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, 0);
  expectQueued();
}

TEST_F(releaseDownload, OtherAnswersAreRefused) {
  EXPECT_EQ(failure(nginxURL + ".missing"), "Update download unavailable (HTTP 404).");
  EXPECT_EQ(failure(services.faults + "/redirect-http"), connectionMessage);
  EXPECT_EQ(failure(services.faults + "/redirect-userinfo"), connectionMessage);
  EXPECT_EQ(failure(services.faults + "/chain/5"), connectionMessage);
  // Four redirects are followed: the answer arrives and is measured against the release.
  EXPECT_EQ(failure(services.faults + "/chain/4"),
            "The server returned an incorrect download size.");
  EXPECT_FALSE(fs::exists(cache / "download.part"));
}

TEST_F(releaseDownload, DamagedDownloadIsDiscarded) {
  auto damaged = archive;
  damaged[damaged.size() / 3] ^= 1;
  auto [served, address] = services.servedFolder();
  platform::writeBytes(served / "release.zip", damaged);
  EXPECT_EQ(failure(address + "/release.zip"),
            "Update verification failed. The download was not installed.");
  // The next attempt starts from zero and does not resume the damaged bytes.
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, 0);
  expectQueued();
}

TEST_F(releaseDownload, StopEndsTheTransferAndALaterAttemptResumes) {
  std::stop_source stop;
  std::jthread stopper([&] {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (progress.writtenSoFar() < 32768 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  EXPECT_EQ(attempt(faultURL("slow"), stop.get_token()).error().text, interruptedMessage);
  stopper.join();
  auto kept = partSize();
  EXPECT_GE(kept, 32768u);
  EXPECT_LT(kept, archive.size());
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(kept));
  expectQueued();
}

TEST_F(releaseDownload, HardLinkedPartialFileIsRefused) {
  fs::create_directories(cache);
  ASSERT_TRUE(writeUpdateJSON(cache / "download.json", releaseJSON(release)));
  platform::writeBytes(package.folder / "elsewhere", "keep me");
  fs::create_hard_link(package.folder / "elsewhere", cache / "download.part");
  EXPECT_EQ(failure(nginxURL), "Linked update downloads are not allowed.");
  EXPECT_EQ(platform::readBytes(package.folder / "elsewhere"), "keep me");
}

TEST_F(releaseDownload, SymlinkedPartialFileIsRefused) {
  fs::create_directories(cache);
  ASSERT_TRUE(writeUpdateJSON(cache / "download.json", releaseJSON(release)));
  platform::writeBytes(package.folder / "elsewhere", "keep me");
  std::error_code linked;
  fs::create_symlink(package.folder / "elsewhere", cache / "download.part", linked);
  if (linked) GTEST_SKIP() << "symbolic links are unavailable here: " << linked.message();
  EXPECT_EQ(failure(nginxURL), "Linked update downloads are not allowed.");
  EXPECT_EQ(platform::readBytes(package.folder / "elsewhere"), "keep me");
}

// The updater end to end: a download stopped halfway ends in the retry state, and the
// next manual check resumes it to a queued release.
TEST_F(releaseDownload, UpdaterStopsAndResumesTheDownload) {
  updateCacheFixture installation;
  auto waitFor = [](updateChecker& updater, auto done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(updater.state()) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return updater.state();
  };
  releaseInfo slow = release, direct = release;
  slow.url = faultURL("slow");
  auto slowEnvelope = envelopeFor(slow), directEnvelope = envelopeFor(direct);
  {
    updateChecker updater(installation.root(), {.key = keyText(), .trustedRoots = services.ca});
    EXPECT_EQ(updater.state().stage, "idle");
    updater.consider(slowEnvelope.manifest, slowEnvelope.sig, slow, false);
    auto started = waitFor(updater, [](const updateProgress& p) { return p.downloaded >= 32768; });
    EXPECT_EQ(started.stage, "downloading");
    EXPECT_EQ(started.total, release.bytes);
    updater.stop();
    auto stopped =
        waitFor(updater, [](const updateProgress& p) { return p.stage != "downloading"; });
    EXPECT_EQ(stopped.stage, "error");
    EXPECT_EQ(stopped.message, "The update will retry automatically.");
    EXPECT_EQ(stopped.error, interruptedMessage);

    // Automatic checks wait for the retry pause; a person's check goes ahead.
    updater.consider(directEnvelope.manifest, directEnvelope.sig, direct, false);
    EXPECT_EQ(updater.state().stage, "error");
    updater.consider(directEnvelope.manifest, directEnvelope.sig, direct, true);
    auto ready = waitFor(updater, [](const updateProgress& p) {
      return p.stage != "downloading" && p.stage != "verifying";
    });
    EXPECT_EQ(ready.stage, "ready");
    EXPECT_EQ(ready.message, "Version 6.7.0 is ready to install.");
    EXPECT_EQ(ready.downloaded, release.bytes);
  }
  // A new updater of the installation finds the release queued.
  updateChecker restarted(installation.root(), {.key = keyText()});
  EXPECT_EQ(restarted.state().stage, "ready");
  EXPECT_EQ(restarted.state().version, "6.7.0");
  EXPECT_EQ(platform::readBytes(installation.defaultCache() / "release.zip"), archive);
}

}  // namespace
}  // namespace talvek
