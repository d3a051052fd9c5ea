/*
 * Runs the install object on the hand-off fixture, first with nothing queued and then with a
 * release, and reads back the resulting plan.
 */
#include "launcher/update_install.h"

#include <gtest/gtest.h>

#include "updater/install_plan.h"
#include "updater/update_handoff_fixture.h"

namespace talvek {
namespace {

// Supplies a fixed stage and ignores the other calls, which this test does not need.
class stageOnly final : public posUpdater {
 public:
  void consider(std::string_view, std::string_view, const std::optional<releaseInfo>&,
                bool) override {}
  void checkFailed(const error&) override {}
  updateProgress state() override { return {.stage = "ready"}; }
};

using DesktopUpdateInstall = handoffFixture;

TEST_F(DesktopUpdateInstall, HandsTheQueuedReleaseOverForTheOpenWorkspace) {
  stageOnly checker;
  std::filesystem::path workspace = queued.folder / "Shop";
  desktopUpdateInstall install(checker, root, workspace, settings);
  EXPECT_EQ(install.stage(), "ready");

  // An empty queue is a success holding false, so the result and its value are tested separately.
  auto nothing = install.startPendingUpdate();
  ASSERT_TRUE(nothing) << nothing.error().text;
  EXPECT_FALSE(*nothing);

  queued.write({});
  auto started = install.startPendingUpdate();
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_TRUE(*started);
  // The install object passes only the workspace arguments; the hand-off appends the update cache.
  auto plan = readInstallPlan(cache);
  ASSERT_TRUE(plan);
  EXPECT_EQ(plan->args,
            (std::vector<std::string>{"--data", platform::utf8FromPath(workspace), "--update-cache",
                                      platform::utf8FromPath(cache)}));
}

}  // namespace
}  // namespace talvek
