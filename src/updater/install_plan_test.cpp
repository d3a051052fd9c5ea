/*
 * Checks that a plan survives being written and read, that values of the wrong kind are refused,
 * and which launch arguments are accepted. The files live in a temporary cache folder, a new one
 * for each refused text.
 */
#include "updater/install_plan.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::testFolder;
using platform::writeBytes;

TEST(InstallPlan, ReadsBackWhatWasWritten) {
  testFolder cache;
  // Each field differs from its default, so one that is lost on the way shows up. The parent is
  // the largest 32-bit value, which would not survive a signed 32-bit step.
  updateInstallPlan plan{.userEnv = {{"HOME", "/home/till"}},
                         .userSID = "1000",
                         .root = "/opt/talvek",
                         .token = std::string(32, 'a'),
                         .helperSHA = std::string(64, 'b'),
                         .parent = 4294967295u,
                         .args = {"--data", "/shop", "--update-cache", "/cache"},
                         .dark = true};
  ASSERT_TRUE(writeInstallPlan(cache.path(), plan));
  auto read = readInstallPlan(cache.path());
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->userEnv, plan.userEnv);
  EXPECT_EQ(read->userSID, plan.userSID);
  EXPECT_EQ(read->root, plan.root);
  EXPECT_EQ(read->token, plan.token);
  EXPECT_EQ(read->helperSHA, plan.helperSHA);
  EXPECT_EQ(read->parent, plan.parent);
  EXPECT_EQ(read->args, plan.args);
  EXPECT_TRUE(read->dark);

  auto json = installPlanJSON(updateInstallPlan{.root = "/r"});
  EXPECT_FALSE(json.contains("user_env"));
  EXPECT_FALSE(json.contains("user_sid"));
}

TEST(InstallPlan, RefusesValuesOfTheWrongKind) {
  // The first two texts hold a wrong element inside args and user_env, the part readInstallPlan
  // checks itself. A negative parent and a numeric token can be refused only by readUpdateJSON.
  for (const char* text : {R"({"args":["--data",1]})", R"({"user_env":{"HOME":7}})",
                           R"({"parent":-1})", R"({"token":5})"}) {
    testFolder cache;
    writeBytes(cache / "install.json", text);
    EXPECT_FALSE(readInstallPlan(cache.path())) << text;
  }
}

TEST(InstallPlan, AcceptsOnlyTheUpdateLaunchOptions) {
  // The pair of "--data" shows that a value may look like an option, while the two cases ending in
  // an option without its value are refused.
  struct {
    std::vector<std::string> args;
    bool accepted;
  } cases[] = {
      {{}, true},
      {{"--choose-workspace"}, true},
      {{"--data", "shop", "--update-cache", "/c", "--choose-workspace"}, true},
      {{"--data", "--data"}, true},
      {{"--data"}, false},
      {{"--choose-workspace", "--update-cache"}, false},
      {{"--verify-package"}, false},
      {{"shop"}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(acceptedUpdateLaunchArguments(c.args), c.accepted)
        << ::testing::PrintToString(c.args);
}

}  // namespace
}  // namespace talvek
