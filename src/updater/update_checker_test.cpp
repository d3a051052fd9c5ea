/*
 * Drives an updateChecker through scripted sequences of check results and download endings, and
 * compares its stage, version, error and message after each step. A scripted downloader blocks the
 * checker's download thread until the test supplies an outcome, so the downloading stage can be
 * observed without a race. Cache files that decide the initial state are written before the
 * checker is constructed, because its constructor reads them. Time comes from a variable the test
 * moves, which lets the retry pause pass without waiting.
 */
#include "updater/update_checker.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "updater/queued_update_fixture.h"
#include "updater/update_cache_fixture.h"

namespace talvek {
namespace {

// An updateClock is a plain function pointer and cannot carry state, so the time it reports lives
// at namespace scope. Each scenario sets it back before it starts.
std::chrono::system_clock::time_point fakeNow = now;
std::chrono::system_clock::time_point readFakeNow() { return fakeNow; }

// A download whose end the test decides: it counts 100 bytes, then waits for the next
// scripted outcome.
class scriptedDownload final : public updateDownloader {
 public:
  // Runs on the checker's download thread. The stop token is ignored, so a scenario that left a
  // download running would hold up the checker's destructor for up to 30 seconds; the scenarios
  // below therefore end each download they start.
  status download(std::stop_token, const updateEnvelope& envelope, const releaseInfo& release,
                  downloadProgress& progress) override {
    progress.resumedAt(0);
    progress.written(100);
    std::unique_lock lock(mu_);
    ++calls;
    manifests.push_back(envelope.manifest + "|" + release.version);
    // The predicate also finds an outcome queued before this wait began, so finish() may run
    // before the download thread gets here.
    if (!changed_.wait_for(lock, std::chrono::seconds(30), [this] { return !outcomes_.empty(); }))
      return fail("no outcome scripted");
    status outcome = outcomes_.front();
    outcomes_.pop_front();
    // The lock is released first so that mu_ is not held while the checker handles the progress
    // call.
    lock.unlock();
    if (outcome) progress.verifying();
    return outcome;
  }

  void finish(status outcome) {
    std::lock_guard lock(mu_);
    outcomes_.push_back(std::move(outcome));
    changed_.notify_all();
  }

  // Changed under mu_ but read by the tests without it, so it may be read only while no download
  // is running.
  int calls = 0;
  std::vector<std::string> manifests;

 private:
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<status> outcomes_;
};

releaseInfo offered(const std::string& version, const std::string& sha) {
  releaseInfo release;
  release.version = version;
  // Repeats the first letter to the length of a SHA-256 in hex: "a" gives 64 times 'a', the same
  // digest the lastError start records.
  release.sha256 = std::string(64, sha[0]);
  release.bytes = 5000;
  release.url = "https://downloads.example.com/pos.zip";
  return release;
}

enum class start { idle, noCache, queued, lastError };

// One action and the state after it: "auto X" and "manual X" offer version X with
// digest letter a (or "X/b" for letter b), "none" offers nothing; "offline" fails a check;
// "ok" and "fail" end the running download; "wait" lets the retry pause pass.
struct step {
  std::string action;
  std::string stage;
  std::string version;
  std::string error;
};

// downloads is the total number of download() calls expected, which also catches a download that
// was started although the state looked right.
struct scenario {
  std::string name;
  start from;
  std::vector<step> steps;
  int downloads;
};

const std::string kept = "The previous POS version was kept. Check for updates to retry.";

// A first row with an empty action checks the state the constructor left. In the last scenario
// "none" clears the displayed error, yet "auto 6.7.0" brings it back because digest a is still
// remembered as failed, while the same version with digest b is downloaded.
const std::vector<scenario> scenarios = {
    {"fresh download",
     start::idle,
     {{"", "idle", "", ""},
      {"auto 6.7.0", "downloading", "6.7.0", ""},
      {"offline", "downloading", "6.7.0", ""},
      {"auto 6.8.0", "downloading", "6.7.0", ""},
      {"ok", "ready", "6.7.0", ""},
      {"none", "ready", "6.7.0", ""},
      {"auto 6.7.0", "ready", "6.7.0", ""},
      {"offline", "ready", "6.7.0", ""},
      {"auto 6.8.0/b", "downloading", "6.8.0", ""},
      {"ok", "ready", "6.8.0", ""}},
     2},
    {"checks without a newer release",
     start::idle,
     {{"none", "current", "", ""},
      {"offline", "offline", "", "network down"},
      {"offline", "offline", "", "network down"},
      {"none", "current", "", ""},
      {"auto 6.6.0", "current", "", ""},
      {"manual 6.5.0", "current", "", ""}},
     0},
    {"failed download pauses automatic retries",
     start::idle,
     {{"auto 6.7.0", "downloading", "6.7.0", ""},
      {"fail", "error", "6.7.0", "cut off"},
      {"offline", "error", "6.7.0", "cut off"},
      {"auto 6.7.0", "error", "6.7.0", "cut off"},
      {"none", "error", "6.7.0", "cut off"},
      {"manual 6.7.0", "downloading", "6.7.0", ""},
      {"fail", "error", "6.7.0", "cut off"},
      {"wait", "error", "6.7.0", "cut off"},
      {"auto 6.7.0", "downloading", "6.7.0", ""},
      {"ok", "ready", "6.7.0", ""}},
     3},
    {"unusable cache never changes",
     start::noCache,
     {{"", "error", "", "Invalid update cache binding."},
      {"manual 6.7.0", "error", "", "Invalid update cache binding."},
      {"none", "error", "", "Invalid update cache binding."},
      {"offline", "error", "", "Invalid update cache binding."}},
     0},
    {"queued release",
     start::queued,
     {{"", "ready", "99.0.0", ""},
      {"manual 7.0.0", "ready", "99.0.0", ""},
      {"auto 99.0.0", "ready", "99.0.0", ""},
      {"manual 99.0.1", "downloading", "99.0.1", ""},
      {"fail", "error", "99.0.1", "cut off"}},
     1},
    {"release that failed before",
     start::lastError,
     {{"", "error", "6.7.0", "Update package is damaged."},
      {"none", "current", "", ""},
      {"auto 6.7.0", "error", "6.7.0", "Update package is damaged."},
      {"auto 6.7.0/b", "downloading", "6.7.0", ""},
      {"ok", "ready", "6.7.0", ""},
      {"manual 6.7.1", "downloading", "6.7.1", ""},
      {"ok", "ready", "6.7.1", ""}},
     2},
};

class updaterState : public testing::TestWithParam<scenario> {};

TEST_P(updaterState, FollowsTheStateTable) {
  const scenario& s = GetParam();
  fakeNow = now;
  updateCacheFixture fixture;
  std::string binding;
  // This binding does not lead to the cache folder prepared below, and the checker must then
  // refuse every offer with the binding error.
  if (s.from == start::noCache) binding = platform::utf8FromPath(fixture.folder / "elsewhere");
  auto cache = fixture.defaultCache();
  std::filesystem::create_directories(cache);
  if (s.from == start::queued) {
    auto texts = *signPayload(manifestFor({}).dump(), signingKey().seed);
    pendingUpdate record{{texts.payload, texts.signature},
                         nowMillis - 60'000,
                         platform::utf8FromPath(fixture.root())};
    ASSERT_TRUE(writeUpdateJSON(cache / "pending.json", pendingJSON(record)));
    // Filler bytes are enough here: the release is expected to show as ready although this is no
    // ZIP archive.
    platform::writeBytes(cache / "release.zip", std::string(releaseBytes, 'z'));
  }
  if (s.from == start::lastError) {
    ASSERT_TRUE(writeUpdateJSON(cache / "last-error.json", {{"error", "Update package is damaged."},
                                                            {"sha256", std::string(64, 'a')},
                                                            {"version", "6.7.0"}}));
  }

  auto scripted = std::make_unique<scriptedDownload>();
  // The checker takes ownership of the downloader, so this reference is taken before the move and
  // is valid only while updater lives.
  scriptedDownload& downloads = *scripted;
  updateChecker updater(fixture.root(),
                        {.key = keyText(), .now = &readFakeNow, .updateCacheBinding = binding},
                        std::move(scripted));

  for (const step& st : s.steps) {
    SCOPED_TRACE(st.action);
    const std::string& a = st.action;
    if (a.starts_with("auto ") || a.starts_with("manual ")) {
      bool manual = a.starts_with("manual ");
      std::string offer = a.substr(a.find(' ') + 1);
      // For "6.7.0/b" the last but one character is '/', so the digest letter is "b" and the
      // version is the text before the slash. For "6.7.0" that character is '.', the letter
      // defaults to "a", and find() returns npos, which keeps the whole text as the version.
      std::string sha =
          offer.size() > 2 && offer[offer.size() - 2] == '/' ? offer.substr(offer.size() - 1) : "a";
      updater.consider("manifest", "signature", offered(offer.substr(0, offer.find('/')), sha),
                       manual);
    } else if (a == "none") {
      updater.consider("manifest", "signature", std::nullopt, false);
    } else if (a == "offline") {
      updater.checkFailed(error{"network down"});
    } else if (a == "ok" || a == "fail") {
      downloads.finish(a == "ok" ? status{} : fail("cut off"));
      auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      // The outcome is handled on the download thread, so the state is polled until it leaves both
      // running stages; the deadline turns a hang into a failure.
      while (updater.state().stage == "downloading" || updater.state().stage == "verifying") {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    } else if (a == "wait") {
      // One second more than the pause, so the retry is due whether the checker compares with < or
      // <=.
      fakeNow += updateRetryPause + std::chrono::seconds(1);
    }
    // A single copy is taken so that all the checks below look at the same moment.
    auto state = updater.state();
    EXPECT_EQ(state.stage, st.stage);
    EXPECT_EQ(state.version, st.version);
    EXPECT_EQ(state.error, st.error);
    if (state.stage == "downloading") {
      EXPECT_EQ(state.total, 5000);
      EXPECT_EQ(state.message, "Downloading version " + st.version + "\u2026");
    }
    if (state.stage == "ready") {
      EXPECT_EQ(state.message, "Version " + st.version + " is ready to install.");
    }
    // The message depends on the cause: an interrupted download promises a retry, while a package
    // that failed its checks says the previous version was kept.
    if (state.stage == "error" && st.error == "cut off") {
      EXPECT_EQ(state.message, "The update will retry automatically.");
    }
    if (state.stage == "error" && st.error == "Update package is damaged.") {
      EXPECT_EQ(state.message, kept);
    }
  }
  EXPECT_EQ(downloads.calls, s.downloads);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, updaterState, testing::ValuesIn(scenarios),
                         [](const auto& info) {
                           std::string name;
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so "queued release" becomes "queuedrelease". Scenario names
                           // must stay distinct after this.
                           for (char c : info.param.name)
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           return name;
                         });

#ifndef _WIN32
// The state is read straight after consider() without polling, so the refusal has to happen inside
// that call, even for a check a person asked for.
TEST(UpdaterSetupRelease, IsRefusedBeforeAnyDownloadOnLinux) {
  updateCacheFixture fixture;
  auto scripted = std::make_unique<scriptedDownload>();
  scriptedDownload& downloads = *scripted;
  updateChecker updater(fixture.root(), {.key = keyText()}, std::move(scripted));
  auto setup = offered("6.7.0", "a");
  setup.format = "inno-setup";
  updater.consider("manifest", "signature", setup, true);
  auto state = updater.state();
  EXPECT_EQ(state.stage, "error");
  EXPECT_EQ(state.message, "This release can only be installed by the Windows setup.");
  EXPECT_EQ(state.error, "This release can only be installed by the Windows setup.");
  EXPECT_EQ(downloads.calls, 0);
}
#endif

}  // namespace
}  // namespace talvek
