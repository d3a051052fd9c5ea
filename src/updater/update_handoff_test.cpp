#include "updater/update_handoff.h"

#include <gtest/gtest.h>

#include "base/build_info.h"
#include "platform/current_process.h"
#include "updater/install_plan.h"
#include "updater/update_handoff_fixture.h"
#include "updater/update_image.h"
#include "updater/update_profile.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

using UpdateHandoffTest = handoffFixture;

TEST_F(UpdateHandoffTest, NothingToHandOffWritesNothing) {
  auto nothing = start({"--data", "shop"});
  ASSERT_TRUE(nothing) << nothing.error().text;
  EXPECT_FALSE(*nothing);
  EXPECT_TRUE(cacheFiles().empty());

  // Outside recovery a release of the running version is no update. The answer is false without an
  // error, and the cache holds just the two files that queueing put there.
  queued.write({.version = version});
  auto sameVersion = start({"--data", "shop"});
  ASSERT_TRUE(sameVersion) << sameVersion.error().text;
  EXPECT_FALSE(*sameVersion);
  EXPECT_EQ(cacheFiles(), (std::vector<std::string>{"pending.json", "release.zip"}));
}

TEST_F(UpdateHandoffTest, TheHelperCopyStartsWithThePlanAndConfirms) {
  queued.write({});
  auto started = start({"--data", "shop"});
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_TRUE(*started);

  auto digest = updateDigest(root / "TALVEK POS.exe");
  ASSERT_TRUE(digest);
  EXPECT_EQ(*updateDigest(cache / "TALVEK POS Update.exe"), *digest);
  auto plan = readInstallPlan(cache);
  ASSERT_TRUE(plan) << plan.error().text;
  EXPECT_EQ(plan->helperSHA, *digest);
  EXPECT_EQ(plan->root, platform::utf8FromPath(root));
  // The helper refuses a token of any other length.
  EXPECT_EQ(plan->token.size(), 32u);
  EXPECT_EQ(plan->parent, static_cast<std::uint32_t>(platform::currentProcessId()));
  EXPECT_EQ(plan->userSID, *updateCurrentSID());
  EXPECT_EQ(plan->userEnv, captureUpdateEnvironment());

  // After the mode switch come root, token, process id and cache, in the order in which the helper
  // reads them by position. A change here has to be made on both sides.
  auto ran = record("helper-args.json");
  EXPECT_EQ(ran["args"], (std::vector<std::string>{
                             "--apply-pos-update", platform::utf8FromPath(root), plan->token,
                             std::to_string(plan->parent), platform::utf8FromPath(cache)}));
  EXPECT_TRUE(fs::equivalent(platform::pathFromUTF8(ran["cwd"].get<std::string>()), cache));
  // A position of 0 from rfind means that the name begins with the prefix, so this finds temporary
  // copies left in the cache.
  for (const auto& name : cacheFiles()) EXPECT_EQ(name.rfind("installer-", 0), std::string::npos);
}

TEST_F(UpdateHandoffTest, ArgumentsOfTheUpdatedApplication) {
  fs::path product = home / "Documents" / "TALVEK POS";
  std::string cacheText = platform::utf8FromPath(cache);
  // The helper runs with the cache as its working folder, where a relative "shop" would mean
  // another folder. The plan therefore has to carry the path resolved against the application's
  // folder.
  std::string absoluteShop = platform::utf8FromPath(fs::absolute("shop").lexically_normal());
  struct argumentCase {
    std::vector<std::string> given;
    std::vector<std::string> want;  // empty: refused
  };
  // The cache is appended even when the caller named it already, so the fourth case has it twice.
  // Without "--data" the product folder under the home folder is filled in. The refused cases are
  // an option without its value, an unknown option and the form with an equals sign.
  const std::vector<argumentCase> cases = {
      {{"--data", "shop"}, {"--data", absoluteShop, "--update-cache", cacheText}},
      {{}, {"--data", platform::utf8FromPath(product), "--update-cache", cacheText}},
      {{"--choose-workspace"},
       {"--choose-workspace", "--data", platform::utf8FromPath(product), "--update-cache",
        cacheText}},
      {{"--update-cache", cacheText, "--data", "shop"},
       {"--update-cache", cacheText, "--data", absoluteShop, "--update-cache", cacheText}},
      {{"--data"}, {}},
      {{"--data", "shop", "--verbose"}, {}},
      {{"--data=shop"}, {}},
  };
  queued.write({});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.given));
    // The plan of the previous case would hide a missing one here, and would make a refused case
    // look as if it had written a plan.
    fs::remove(cache / installPlanFileName);
    auto started = start(c.given);
    if (c.want.empty()) {
      ASSERT_FALSE(started);
      EXPECT_EQ(started.error().text, "Unsupported update launch arguments.");
      EXPECT_FALSE(fs::exists(cache / installPlanFileName));
      continue;
    }
    ASSERT_TRUE(started) << started.error().text;
    auto plan = readInstallPlan(cache);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->args, c.want);
  }
}

TEST_F(UpdateHandoffTest, AMatchingHelperCopyIsReusedAndAStaleOneReplaced) {
  queued.write({});
  ASSERT_TRUE(start({"--data", "shop"}).value_or(false));
  // The digest alone could not tell a reused copy from one written again with the same content, so
  // the identity of the file is compared. The stale copy further down is judged by its digest,
  // because there the content has to change.
  auto placed = platform::pathIdentity(cache / "TALVEK POS Update.exe");
  ASSERT_TRUE(placed);

  ASSERT_TRUE(start({"--data", "shop"}).value_or(false));
  auto reused = platform::pathIdentity(cache / "TALVEK POS Update.exe");
  ASSERT_TRUE(reused);
  EXPECT_TRUE(reused->sameFile(*placed));

  platform::writeBytes(cache / "TALVEK POS Update.exe", "stale helper");
  ASSERT_TRUE(start({"--data", "shop"}).value_or(false));
  EXPECT_EQ(*updateDigest(cache / "TALVEK POS Update.exe"), *updateDigest(root / "TALVEK POS.exe"));
}

TEST_F(UpdateHandoffTest, AConfirmationWithAnotherTokenIsNotTaken) {
  queued.write({});
  platform::scopedVariable wrong("TALVEK_HANDOFF_HELPER", "wrong-token");
  // No matching token ever arrives, so the default limit of 10 seconds replaces the fixture's 60
  // to keep the wait short.
  settings.helperReadyLimit = handoffSettings{}.helperReadyLimit;
  auto started = start({"--data", "shop"});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().text,
            "The update installer could not start. The current version is still available.");
  EXPECT_TRUE(fs::exists(cache / "pending.json"));
  EXPECT_TRUE(fs::exists(cache / "helper-args.json"));
}

TEST_F(UpdateHandoffTest, RecoveryStartsFromTheBackedUpLauncherItsPlanNames) {
  queued.write({});
  auto missingPlan = start({"--data", "shop"}, true);
  ASSERT_FALSE(missingPlan);
  EXPECT_EQ(missingPlan.error().text, "Interrupted update recovery identity is invalid.");

  // The interrupted update left the old launcher in its backup; the root has a new one.
  fs::create_directory(root / ".talvek-update-backup");
  fs::rename(root / "TALVEK POS.exe", root / ".talvek-update-backup" / "TALVEK POS.exe");
  platform::writeBytes(root / "TALVEK POS.exe", "half-written new launcher");
  auto backupDigest = updateDigest(root / ".talvek-update-backup" / "TALVEK POS.exe");
  ASSERT_TRUE(backupDigest);
  // This plan is well formed and names the right root, but its digest belongs to neither launcher.
  // Recovery has to refuse it for the digest alone.
  updateInstallPlan old{.root = platform::utf8FromPath(root),
                        .token = std::string(32, 'a'),
                        .helperSHA = std::string(64, 'b')};
  ASSERT_TRUE(writeInstallPlan(cache, old));
  auto otherIdentity = start({"--data", "shop"}, true);
  ASSERT_FALSE(otherIdentity);
  EXPECT_EQ(otherIdentity.error().text, "Interrupted update recovery identity is invalid.");

  // With the digest of the backed-up launcher the same plan is accepted, and the helper is copied
  // from the backup instead of the half-written file in the root.
  old.helperSHA = *backupDigest;
  ASSERT_TRUE(writeInstallPlan(cache, old));
  auto started = start({"--data", "shop"}, true);
  ASSERT_TRUE(started) << started.error().text;
  EXPECT_TRUE(*started);
  EXPECT_EQ(*updateDigest(cache / "TALVEK POS Update.exe"), *backupDigest);

  // Recovery accepts a release of this very version.
  queued.write({.version = version});
  // The hand-off before this one replaced the old plan with its own, so the interrupted update's
  // plan is put back first.
  ASSERT_TRUE(writeInstallPlan(cache, old));
  EXPECT_TRUE(start({"--data", "shop"}, true).value_or(false));
}

}  // namespace
}  // namespace talvek
