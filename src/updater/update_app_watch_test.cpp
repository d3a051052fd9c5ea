/*
 * Runs awaitUpdateReady against a real child process, a double of the application whose
 * double.json tells it how to behave. A test builds a startedDouble, calls await to launch and
 * watch the process, then compares the error text and checks whether the process still runs. The
 * destructor stops whatever await started, so an accepted double does not outlive its test.
 */
#include "updater/update_app_watch.h"

#include <gtest/gtest.h>

#include "updater/update_apply_fixture.h"

namespace talvek {
namespace {

using namespace applyFixture;
using namespace std::chrono_literals;

// A limit of 2s at a 100ms poll leaves room for about 20 looks at the report, so the rows that
// must time out stay short.
const updateApplyTimes watchTimes{.readyLimit = 2s, .readyPoll = 100ms, .aliveCheck = 300ms};

// The application double in a folder of its own, told how to behave.
class startedDouble {
 public:
  explicit startedDouble(const std::string& resume) {
    fs::create_directories(folder / "app" / "_internal");
    fs::create_directories(cache);
    fs::copy_file(testProgram("update_app_double"), folder / "app" / "TALVEK POS.exe");
    platform::writeBytes(folder / "app" / "_internal" / "double.json",
                         doubleSettings(newVersion, resume));
  }
  ~startedDouble() {
    // app is null if the launch failed or await was not called. This body runs before the members
    // are destroyed, so the folder still exists here.
    if (app) platform::stopUpdateProcessTree(app->id(), folder / "app");
  }

  std::string await(const updateApplyTimes& times = watchTimes) {
    auto started =
        launchInFolder(folder / "app" / "TALVEK POS.exe",
                       {"--update-resume", token, "--update-cache", platform::utf8FromPath(cache)});
    if (!started) return "launch: " + started.error().text;
    // Stored before start() so that the destructor can stop the process even when watching it
    // fails.
    app = std::make_unique<updateAppWatch>(std::move(*started));
    if (auto watching = app->start(); !watching) return watching.error().text;
    auto ready = awaitUpdateReady(*app, cache, token, newVersion, times);
    return ready ? "" : ready.error().text;
  }

  // Declared before cache, which is built from it, and destroyed after app.
  platform::testFolder folder;
  fs::path cache = folder / "cache";
  std::unique_ptr<updateAppWatch> app;
};

TEST(AwaitUpdateReady, AcceptsOnlyTheReportOfThisUpdateFromAProcessThatStaysUp) {
  struct row {
    const char* resume;
    const char* error;
  };
  const row rows[] = {
      {"ready", ""},
      {"exit", "The updated app could not open. The previous version was restored."},
      {"ready-exit", "The updated application stopped during startup."},
      {"ready-die", "The updated application stopped during startup."},
      {"never", "The updated app did not become ready. The previous version was restored."},
      {"wrong-token", "The updated app did not become ready. The previous version was restored."},
      {"wrong-version", "The updated app did not become ready. The previous version was restored."},
  };
  // Each row gets a fresh folder and process. The empty error text starts with '\0', so "ready"
  // expects ended() to be false and the other rows expect true.
  for (const auto& r : rows) {
    startedDouble app(r.resume);
    EXPECT_EQ(app.await(), r.error) << r.resume;
    // Only an accepted application is still running; a late one was killed.
    EXPECT_EQ(app.app->ended(), *r.error != '\0') << r.resume;
  }
}

TEST(AwaitUpdateReady, IgnoresTheReportOfAnEarlierUpdate) {
  startedDouble app("never");
  // An earlier update's report naming the double's own process cannot be forged before
  // it starts, but one of another token and process is the leftover to ignore.
  platform::writeBytes(
      app.cache / "app-ready.json",
      jsonText(jsonValue{
          {"token", "ffffffffffffffffffffffffffffffff"}, {"version", newVersion}, {"pid", 1}}));
  EXPECT_EQ(app.await(),
            "The updated app did not become ready. The previous version was restored.");
  EXPECT_TRUE(app.app->ended());
}

TEST(AwaitUpdateReady, TheApplicationGetsTheRestartReceipt) {
  startedDouble app("ready");
  ASSERT_EQ(app.await(), "");
  EXPECT_EQ(platform::readBytes(app.cache / "app-args.txt"),
            std::string("--update-resume\n") + token + "\n--update-cache\n" +
                platform::utf8FromPath(app.cache) + "\n");
  EXPECT_FALSE(app.app->waitEnded(200ms));
}

}  // namespace
}  // namespace talvek
