/*
 * Downloads update releases from the fixture's servers and checks two things: the outcome of each
 * attempt and what it leaves in the cache folder. An unfinished transfer is kept as download.part
 * beside download.json, and an accepted one becomes release.zip with pending.json. Many tests
 * therefore break a first attempt and run a second, because the files left by the first decide
 * whether the second resumes or starts at zero. The tests of updateChecker go through consider,
 * which leaves the transfer running in the background, so they wait on the updater's state before
 * they look at the files.
 */
#include "updater/update_download.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "base/clock.h"
#include "base/zip_fixture.h"
#include "platform/os_error.h"
#include "updater/setup_sample_fixture.h"
#include "updater/update_cache_fixture.h"
#include "updater/update_download_fixture.h"

namespace talvek {
namespace {

using namespace downloadFixture;

// The updater's clock in the tests that move it: the real time plus a shift.
std::atomic<std::int64_t> clockShiftMillis = 0;

// Adds the shift at each call, so a test can move the time of an updater that is already running.
// The shift is atomic because the test thread changes it while the updater's own work may be
// reading the clock.
std::chrono::system_clock::time_point shiftedNow() {
  return std::chrono::system_clock::now() + std::chrono::milliseconds(clockShiftMillis.load());
}

TEST_F(releaseDownload, FreshDownloadIsVerifiedAndQueued) {
  ASSERT_TRUE(attempt(nginxURL));
  // Zero means that a transfer began at the first byte, so the bytes written must add up to the
  // whole archive.
  EXPECT_EQ(progress.resumed, 0);
  EXPECT_EQ(progress.writtenSoFar(), static_cast<std::int64_t>(archive.size()));
  expectQueued();

  // The same release again: queued already, so nothing is requested (nothing listens there).
  ASSERT_TRUE(attempt("https://127.0.0.1:1/release.zip"));
  // Here -1 tells an attempt that transferred nothing from one that started at byte zero.
  EXPECT_EQ(progress.resumed, -1);
}

TEST_F(releaseDownload, ResumesAfterTheTransferIsCut) {
  cutHalfway();
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(archive.size() / 2));
  // Written as a difference because the size may be odd: of 101 bytes, 50 are kept and 51 are
  // still to come.
  EXPECT_EQ(progress.writtenSoFar(),
            static_cast<std::int64_t>(archive.size() - archive.size() / 2));
  expectQueued();
}

TEST_F(releaseDownload, ServerIgnoringRangeStartsAgain) {
  cutHalfway();
  ASSERT_TRUE(attempt(faultURL("ignore-range")));
  // The half already on disk must not be continued with this answer: a full archive appended to it
  // would give one and a half times the release.
  EXPECT_EQ(progress.resumed, 0);
  expectQueued();
}

TEST_F(releaseDownload, WrongContentRangeKeepsThePartialFile) {
  cutHalfway();
  EXPECT_EQ(failure(faultURL("bad-range")), "Invalid resumed update download.");
  // A wrong range says nothing against the bytes already kept, so the file stays at its old length
  // and the next attempt resumes from the same offset.
  EXPECT_EQ(partSize(), archive.size() / 2);
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(archive.size() / 2));
  expectQueued();
}

TEST_F(releaseDownload, CompressedAnswerIsRefusedBeforeAnythingIsWritten) {
  EXPECT_EQ(failure(faultURL("gzip")), "Unexpected update compression.");
  // Neither the partial file nor its record exists, so the refusal came before the cache was
  // touched and leaves nothing to resume.
  EXPECT_FALSE(fs::exists(cache / "download.part"));
  EXPECT_FALSE(fs::exists(cache / "download.json"));
}

TEST_F(releaseDownload, OneByteTooManyFailsAndTheNextAttemptStartsOver) {
  EXPECT_EQ(failure(faultURL("extra-byte")), interruptedMessage);
  // The surplus byte did reach the disk, which makes the file longer than the release. No
  // remainder could complete it, so the next attempt reports offset 0 and not the file's length.
  EXPECT_EQ(partSize(), archive.size() + 1);
  ASSERT_TRUE(attempt(nginxURL));
  EXPECT_EQ(progress.resumed, 0);
  expectQueued();
}

TEST_F(releaseDownload, OtherAnswersAreRefused) {
  EXPECT_EQ(failure(nginxURL + ".missing"), "Update download unavailable (HTTP 404).");
  // Both redirects end in the general connection message, so the caller is not told which rule
  // stopped them.
  EXPECT_EQ(failure(services.faults + "/redirect-http"), connectionMessage);
  EXPECT_EQ(failure(services.faults + "/redirect-userinfo"), connectionMessage);
  // One redirect more than the limit. Together with the chain of four below, this pins the limit
  // from both sides.
  EXPECT_EQ(failure(services.faults + "/chain/5"), connectionMessage);
  // Four redirects are followed: the answer arrives and is measured against the release.
  EXPECT_EQ(failure(services.faults + "/chain/4"),
            "The server returned an incorrect download size.");
  // Holds for the whole series, including the last answer, which did arrive but had the wrong
  // size.
  EXPECT_FALSE(fs::exists(cache / "download.part"));
}

TEST_F(releaseDownload, DamagedDownloadIsDiscarded) {
  auto damaged = archive;
  // Flipping one bit keeps the length unchanged, so the size check passes and only the
  // verification of the content can notice the damage.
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
  // The attempt below blocks the test thread, so the stop has to come from a second one. It waits
  // for 32768 written bytes, which makes sure that there is something to resume.
  std::jthread stopper([&] {
    // Bounds the wait: if the transfer never gets that far, the stop is still requested after 30
    // seconds and the test fails on its checks instead of hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (progress.writtenSoFar() < 32768 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    stop.request_stop();
  });
  EXPECT_EQ(attempt(faultURL("slow"), stop.get_token()).error().text, interruptedMessage);
  // The stopper reads progress, which the next attempt uses again, so it has to be finished first.
  stopper.join();
  auto kept = partSize();
  // The lower bound is what the stopper saw written. The upper one proves that the stop took
  // effect before the transfer was complete.
  EXPECT_GE(kept, 32768u);
  EXPECT_LT(kept, archive.size());
  ASSERT_TRUE(attempt(nginxURL));
  // The offset is the exact length found on disk, which may lie above 32768 because bytes can
  // still arrive until the stop is noticed.
  EXPECT_EQ(progress.resumed, static_cast<std::int64_t>(kept));
  expectQueued();
}

TEST_F(releaseDownload, HardLinkedPartialFileIsRefused) {
  fs::create_directories(cache);
  // With a matching record the partial file looks like an unfinished download of this very
  // release, which leaves the link as the reason for the refusal.
  ASSERT_TRUE(writeUpdateJSON(cache / "download.json", releaseJSON(release)));
  platform::writeBytes(package.folder / "elsewhere", "keep me");
  fs::create_hard_link(package.folder / "elsewhere", cache / "download.part");
  EXPECT_EQ(failure(nginxURL), "Linked update downloads are not allowed.");
  // Both names lead to the same data, so a single byte written to download.part would show up
  // here, outside the cache.
  EXPECT_EQ(platform::readBytes(package.folder / "elsewhere"), "keep me");
}

TEST_F(releaseDownload, SymlinkedPartialFileIsRefused) {
  fs::create_directories(cache);
  ASSERT_TRUE(writeUpdateJSON(cache / "download.json", releaseJSON(release)));
  platform::writeBytes(package.folder / "elsewhere", "keep me");
  std::error_code linked;
  // The overload with an error code does not throw. Creating symbolic links can need a privilege
  // on Windows, and the test is then skipped, not failed.
  fs::create_symlink(package.folder / "elsewhere", cache / "download.part", linked);
  if (linked) GTEST_SKIP() << "symbolic links are unavailable here: " << linked.message();
  EXPECT_EQ(failure(nginxURL), "Linked update downloads are not allowed.");
  EXPECT_EQ(platform::readBytes(package.folder / "elsewhere"), "keep me");
}

// A setup release, the setup itself or zipped, is checked by the setup rules right
// after its download and queued like any release.
TEST_F(releaseDownload, SetupReleasesAreVerifiedByTheSetupRules) {
  // With an appended payload that does not compress, as an installer's, so that the
  // zipped setup is a download of a valid size.
  std::string payload(8192, '\0');
  // A fixed seed gives the same payload, and so the same sizes and digests, on every run.
  std::mt19937 random(7);
  for (char& c : payload) c = static_cast<char>(random());
  const std::string setup = readSetupSample("version-6.7.0") + payload;
  const std::string older = readSetupSample("gui-x64");
  auto zipOf = [](std::vector<zipFixture::fixtureEntry> entries) {
    return zipFixture::buildZip(entries).bytes;
  };
  const std::string zip = zipOf({{.name = "TALVEK POS Setup.exe", .data = setup}});
  const std::string two =
      zipOf({{.name = "a.exe", .data = setup}, {.name = "b.exe", .data = setup}});
  // Each row pairs the bytes the server sends with the release that describes them. An empty error
  // means that the release must be queued; otherwise it is the exact text expected from the
  // attempt and in last-error.json.
  struct row {
    const char* what;
    std::string transport;
    releaseInfo release;
    std::string error;
  } rows[] = {
      {"the setup", setup, signedSetupRelease("inno-setup", setup, setup, "6.7.0"), ""},
      {"the setup zipped", zip, signedSetupRelease("inno-setup-zip", setup, zip, "6.7.0"), ""},
      {"a setup of another version", older, signedSetupRelease("inno-setup", older, older, "6.7.0"),
       "The setup identifies a different POS version."},
      {"two setups zipped", two, signedSetupRelease("inno-setup-zip", setup, two, "6.7.0"),
       "The setup ZIP must contain exactly one EXE."},
  };
  for (auto& r : rows) {
    SCOPED_TRACE(r.what);
    auto [served, address] = services.servedFolder();
    platform::writeBytes(served / "setup.download", r.transport);
    // The attempt is given only an address, so the release it is measured against has to be put
    // into the fixture's member first.
    release = r.release;
    const std::string error = failure(address + "/setup.download");
    EXPECT_EQ(error, r.error);
    // Expected for the refused rows too: their transfer was complete and verification had begun,
    // so the error comes from the setup rules and not from the download.
    EXPECT_TRUE(progress.verified);
    if (error.empty()) {
      // The queued file is called release.zip even when it holds a bare setup, and its bytes are
      // those the server sent.
      EXPECT_EQ(platform::readBytes(cache / "release.zip"), r.transport);
      auto queued = readPending(cache, root, keyText());
      ASSERT_TRUE(queued.outcome) << queued.outcome.error().text;
      EXPECT_EQ(queued.release->format, r.release.format);
      EXPECT_EQ(queued.release->setupSHA256, r.release.setupSHA256);
    } else {
      // A refusal by the setup rules is also recorded on disk, with the same text that the attempt
      // returned.
      std::string recorded;
      ASSERT_TRUE(readUpdateJSON(cache / "last-error.json", {{"error", recorded}}));
      EXPECT_EQ(recorded, r.error);
    }
  }
}

// There is no setup program for Linux: the Linux updater refuses a setup release before
// it asks the download server for anything, and still downloads an update package from
// it. The Windows updater downloads the setup.
TEST_F(releaseDownload, ASetupReleaseIsDownloadedOnlyOnWindows) {
  updateCacheFixture installation;
  const std::string setup = readSetupSample("version-6.7.0");
  auto [served, address] = services.servedFolder();
  platform::writeBytes(served / "setup.exe", setup);
  releaseInfo offered = signedSetupRelease("inno-setup", setup, setup, "6.7.0");
  offered.url = address + "/setup.exe";
  // Requests are counted by path, and the served folder's own name is part of it.
  const std::string setupPath = served.filename().string() + "/setup.exe";
  auto setupEnvelope = envelopeFor(offered);
  updateChecker updater(installation.root(), {.key = keyText(), .trustedRoots = services.ca});
#ifdef _WIN32
  updater.consider(setupEnvelope.manifest, setupEnvelope.sig, offered, false);
  auto state = waitUntilDone(updater);
  EXPECT_EQ(state.stage, "ready") << state.error;
  EXPECT_EQ(services.requestsFor(setupPath), 1u);
  EXPECT_EQ(platform::readBytes(installation.defaultCache() / "release.zip"), setup);
#else
  for (bool manual : {false, true}) {
    updater.consider(setupEnvelope.manifest, setupEnvelope.sig, offered, manual);
    // Read without waiting: the refusal is already in the state when consider returns, for an
    // automatic and a manual check alike.
    auto state = updater.state();
    EXPECT_EQ(state.stage, "error");
    EXPECT_EQ(state.version, "6.7.0");
    EXPECT_EQ(state.message, "This release can only be installed by the Windows setup.");
    EXPECT_EQ(state.error, "This release can only be installed by the Windows setup.");
  }
  // Counted after both checks, so neither of them reached the server.
  EXPECT_EQ(services.requestsFor(setupPath), 0u);
  EXPECT_FALSE(fs::exists(installation.defaultCache() / "download.part"));

  auto packageEnvelope = envelopeFor(release);
  // The same updater goes on to a package release, which shows that the earlier error does not
  // block it.
  updater.consider(packageEnvelope.manifest, packageEnvelope.sig, release, true);
  EXPECT_EQ(waitUntilDone(updater).stage, "ready") << updater.state().error;
  EXPECT_EQ(services.requestsFor(servedName), 1u);
  EXPECT_EQ(services.requestsFor(setupPath), 0u);
#endif
}

// The updater end to end: a download stopped halfway ends in the retry state, and the
// next manual check resumes it to a queued release.
TEST_F(releaseDownload, UpdaterStopsAndResumesTheDownload) {
  updateCacheFixture installation;
  // The two offers differ only in their address. They describe the same archive, so bytes kept
  // from the slow server can be completed from the direct one.
  releaseInfo slow = release, direct = release;
  slow.url = faultURL("slow");
  auto slowEnvelope = envelopeFor(slow), directEnvelope = envelopeFor(direct);
  {
    updateChecker updater(installation.root(), {.key = keyText(), .trustedRoots = services.ca});
    EXPECT_EQ(updater.state().stage, "idle");
    updater.consider(slowEnvelope.manifest, slowEnvelope.sig, slow, false);
    // Stopping before any bytes are on disk would leave nothing to resume, so the test waits for
    // 32768 of them.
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
    auto ready = waitUntilDone(updater);
    EXPECT_EQ(ready.stage, "ready");
    EXPECT_EQ(ready.message, "Version 6.7.0 is ready to install.");
    // The count includes the resumed bytes: it ends at the full size although the second transfer
    // fetched only the rest.
    EXPECT_EQ(ready.downloaded, release.bytes);
  }
  // A new updater of the installation finds the release queued.
  updateChecker restarted(installation.root(), {.key = keyText()});
  // Ready without any call of consider, so this state was taken from the files in the cache
  // folder.
  EXPECT_EQ(restarted.state().stage, "ready");
  EXPECT_EQ(restarted.state().version, "6.7.0");
  EXPECT_EQ(platform::readBytes(installation.defaultCache() / "release.zip"), archive);
}

// A manifest that was fresh when its release was offered but is more than a day old by
// the updater's clock when the download is accepted queues nothing; the release itself is
// not to blame, so the next automatic check with a fresh manifest downloads it.
TEST_F(releaseDownload, ManifestStaleAtAcceptanceQueuesNothing) {
  updateCacheFixture installation;
  auto cacheFolder = installation.defaultCache();
  // The shift is shared by the tests in this namespace and outlives each of them, so it is zeroed
  // before the updater first reads the clock.
  clockShiftMillis = 0;
  releaseInfo slow = release;
  slow.url = faultURL("slow");
  auto offered = envelopeFor(slow);
  updateChecker updater(installation.root(),
                        {.key = keyText(), .trustedRoots = services.ca, .now = &shiftedNow});
  updater.consider(offered.manifest, offered.sig, slow, false);
  // The clock may move only once the transfer is under way; moved earlier, the manifest would
  // already be stale when it is offered.
  auto started = waitFor(updater, [](const updateProgress& p) { return p.downloaded >= 32768; });
  ASSERT_EQ(started.stage, "downloading");
  // The download takes a day: the manifest, issued a minute before the offer, is stale.
  clockShiftMillis = dayMillis;
  auto stale = waitUntilDone(updater);
  EXPECT_EQ(stale.stage, "error");
  EXPECT_EQ(stale.message, "The update will retry automatically.");
  EXPECT_EQ(stale.error, "invalid or stale POS update manifest");
  // The transfer ran to its end, so the manifest was turned down at acceptance and not while bytes
  // were still arriving.
  EXPECT_EQ(stale.downloaded, release.bytes);
  EXPECT_FALSE(fs::exists(cacheFolder / "pending.json"));
  EXPECT_FALSE(fs::exists(cacheFolder / "release.zip"));
  // A setup that breaks the setup rules leaves this record; a stale manifest must not, because the
  // same release is downloaded again below.
  EXPECT_FALSE(fs::exists(cacheFolder / "last-error.json"));

  // Within the retry pause an automatic check changes nothing; after it, the check's
  // fresh manifest is accepted at the moved time.
  auto fresh = envelopeFor(release, unixMillis(shiftedNow()));
  updater.consider(fresh.manifest, fresh.sig, release, false);
  EXPECT_EQ(updater.state().error, "invalid or stale POS update manifest");
  // One second beyond the pause, so the next automatic check falls clearly after it.
  clockShiftMillis += std::chrono::milliseconds(updateRetryPause).count() + 1000;
  // Taken before the check, so that the acceptance time must lie between this moment and the one
  // read at the end.
  std::int64_t before = unixMillis(shiftedNow());
  updater.consider(fresh.manifest, fresh.sig, release, false);
  EXPECT_EQ(waitUntilDone(updater).stage, "ready");
  // The moved time is needed here as well: by the real clock this manifest would have been issued
  // about a day in the future.
  auto queued = readPending(cacheFolder, installation.root(), keyText(), shiftedNow());
  ASSERT_TRUE(queued.outcome) << queued.outcome.error().text;
  EXPECT_EQ(queued.record.envelope.manifest, fresh.manifest);
  EXPECT_GE(queued.record.accepted, before);
  EXPECT_LE(queued.record.accepted, unixMillis(shiftedNow()));
  EXPECT_EQ(platform::readBytes(cacheFolder / "release.zip"), archive);
  clockShiftMillis = 0;
}

// While the downloader writes download.json and pending.json again and again (two releases
// downloaded in turn), every read of them finds no file or one of the complete records.
TEST_F(releaseDownload, ReadersSeeWholeRecordsOrNone) {
  // A second package gives a release with another digest, so alternating between the two replaces
  // the records with different content each round.
  stagingFixture::packageStaging otherPackage;
  otherPackage.deltaPackage();
  otherPackage.writeArchive();
  auto [served, address] = services.servedFolder();
  platform::writeBytes(served / "release.zip", otherPackage.archiveBytes);
  releaseInfo other = otherPackage.release;
  other.url = address + "/release.zip";
  const std::array offered{release, other};
  const std::array envelopes{envelopeFor(release), envelopeFor(other)};

  // Only this flag is shared while both threads run. The counters and the fault list belong to the
  // reader until it has been joined, so they need no lock.
  std::atomic<bool> writing = true;
  int wholeDownloads = 0, wholePendings = 0;
  std::vector<std::string> faults;
  std::jthread reader([&] {
    // Sorts a read into three results: a known record is counted, a missing file is accepted in
    // silence, and anything else is a fault, be it unknown content or a failed read.
    auto classify = [&](const char* name, const status& read, bool known, int& whole) {
      if (read && known)
        ++whole;
      else if (read)
        faults.push_back(std::string(name) + ": a record that was never written");
      else if (!platform::isNotFound(read.error()))
        faults.push_back(std::string(name) + ": " + read.error().text);
    };
    while (writing) {
      releaseInfo partial;
      auto download = withReleaseMembers(partial, [&](std::initializer_list<jsonMember> members) {
        return readUpdateJSON(cache / "download.json", members);
      });
      classify("download.json", download,
               partial.sha256 == release.sha256 || partial.sha256 == other.sha256, wholeDownloads);
      pendingUpdate pending;
      auto read = readUpdateJSON(
          cache / "pending.json",
          {{"envelope", {{"manifest", pending.envelope.manifest}, {"sig", pending.envelope.sig}}},
           {"accepted", pending.accepted},
           {"root", pending.root}});
      bool known = false;
      // Manifest and signature must match the same envelope, so a mixture of one release's
      // manifest with the other's signature counts as a fault.
      for (const auto& envelope : envelopes)
        known = known || (pending.envelope.manifest == envelope.manifest &&
                          pending.envelope.sig == envelope.sig && pending.accepted > 0 &&
                          pending.root == platform::utf8FromPath(root));
      classify("pending.json", read, known, wholePendings);
    }
  });
  releaseDownloader downloader(cache, root, keyText(), services.ca);
  status done;
  // Even rounds download the first release and odd rounds the other, and the loop ends early at
  // the first failure. The last round is 15, which is why the other release must be the queued one
  // at the end.
  for (int round = 0; round < 16 && done; ++round)
    done = downloader.download({}, envelopes[round % 2], offered[round % 2], progress);
  // Cleared before the join, which would otherwise never return, and before the first ASSERT,
  // which may leave the test.
  writing = false;
  reader.join();
  ASSERT_TRUE(done) << done.error().text;
  EXPECT_EQ(faults, std::vector<std::string>{});
  // Without these two checks the test would also pass if the reader had found no file at any time.
  EXPECT_GT(wholeDownloads, 0);
  EXPECT_GT(wholePendings, 0);
  auto queued = readPending(cache, root, keyText());
  ASSERT_TRUE(queued.outcome) << queued.outcome.error().text;
  EXPECT_EQ(queued.release->sha256, other.sha256);
}

}  // namespace
}  // namespace talvek
