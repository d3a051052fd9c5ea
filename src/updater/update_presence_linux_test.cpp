/*
 * Checks where the presence lock file lands, who owns it, and that applications and a root helper
 * of one install root see each other. Some tests take presences in this process; others start
 * probe processes that report "first", "existed" or "focused" on a line. The cache and runtime
 * variables point into a test folder, so the user's real folders stay out of it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/presence_probe_fixture.h"
#include "updater/update_cache.h"
#include "updater/update_presence.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

class UpdatePresenceLinuxTest : public ::testing::Test {
 protected:
  // Declared first because the initializers below build their paths from it.
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";
  platform::scopedVariable cache{"XDG_CACHE_HOME", platform::utf8FromPath(folder / "local")};
  platform::scopedVariable runtime{"XDG_RUNTIME_DIR", platform::utf8FromPath(folder / "run")};

  UpdatePresenceLinuxTest() {
    fs::create_directories(root);
    fs::create_directories(folder / "run");
  }
};

// The lock file lives in the update cache, which a helper running as root for this user
// reaches as well; it is private to the user.
TEST_F(UpdatePresenceLinuxTest, TheLockFileIsPrivateInTheUpdateCache) {
  auto presence = updatePresence(root, "");
  ASSERT_TRUE(presence) << presence.error().text;
  auto cacheFolder = updateCache(root, "");
  ASSERT_TRUE(cacheFolder);
  std::string name = updatePresenceName(root);
  // The lock file is named after the part following the last backslash, so "Local\" is dropped and
  // ".lock" added.
  fs::path lock = *cacheFolder / (name.substr(name.rfind('\\') + 1) + ".lock");
  struct stat info {};
  ASSERT_EQ(::stat(lock.c_str(), &info), 0) << lock;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::getuid());
  // An empty runtime folder shows that the fallback was not used.
  EXPECT_TRUE(fs::is_empty(folder / "run"));

  // The same cache named by a binding is the same presence.
  auto bound = updatePresence(root, platform::utf8FromPath(*cacheFolder));
  ASSERT_TRUE(bound) << bound.error().text;
  // The first presence is still held in this scope, so the second must find it.
  EXPECT_TRUE(bound->existed());
}

// A helper running as root for a user leaves a lock file that user's applications can
// open.
TEST_F(UpdatePresenceLinuxTest, ALockFileARootProcessMakesBelongsToTheFolderOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  fs::path cache = folder / "user cache";
  fs::create_directory(cache);
  // Gives the folder to an unprivileged user, while this process stays root.
  ASSERT_EQ(::chown(cache.c_str(), 65534, 65534), 0);
  auto presence = platform::installPresence::take(updatePresenceName(root), cache);
  ASSERT_TRUE(presence) << presence.error().text;
  std::string name = updatePresenceName(root);
  struct stat info {};
  ASSERT_EQ(::stat((cache / (name.substr(name.rfind('\\') + 1) + ".lock")).c_str(), &info), 0);
  // The owner follows the folder, not the process; with mode 0600 a file owned by root would shut
  // the user out.
  EXPECT_EQ(info.st_uid, 65534u);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// The user's application and a helper running as root for that user share one presence,
// whichever comes first.
TEST_F(UpdatePresenceLinuxTest, TheUsersApplicationAndARootHelperShareThePresence) {
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "needs root";
  // Ends in the root's cache identity, so the path can serve as a binding for this root.
  fs::path cache = folder / "home" / ".cache" / "TALVEK POS" / "updates" /
                   updateCacheIdentity(*absoluteUpdatePath(root));
  fs::create_directories(cache);
  // Every level below the test folder changes owner, since the user's process has to pass through
  // and write there.
  for (fs::path p = cache; p != folder.path(); p = p.parent_path())
    ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0);
  std::string binding = platform::utf8FromPath(cache);
  // Starts a probe under the unprivileged user and group, with the supplementary groups cleared so
  // that no access is inherited from root.
  auto userApplication = [&] {
    return startPresenceProbe(
        {platform::utf8FromPath(root), binding, "0"},
        {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
  };

  auto first = userApplication();
  ASSERT_EQ(probeLine(first), "first");
  auto helper = updatePresence(root, binding);
  ASSERT_TRUE(helper) << helper.error().text;
  EXPECT_TRUE(helper->existed());
  // The helper's presence is still held after the first application ends, so the next one must
  // find the helper.
  endPresenceProbe(first);

  auto later = userApplication();
  EXPECT_EQ(probeLine(later), "existed");
  endPresenceProbe(later);
}

TEST_F(UpdatePresenceLinuxTest, ARootWithoutAnUpdateCacheUsesTheRuntimeFolder) {
  // The link makes the cache unusable for this root, which leads to an empty lock folder and the
  // runtime fallback.
  fs::create_directory_symlink(root, folder / "linked");
  auto first = updatePresence(folder / "linked", "");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->existed());
  EXPECT_FALSE(fs::is_empty(folder / "run"));
  // The fallback must still detect a holder, not just succeed.
  auto second = updatePresence(folder / "linked", "");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->existed());
}

TEST_F(UpdatePresenceLinuxTest, ASecondApplicationAsksTheFirstForFocus) {
  auto first = startPresenceProbe({platform::utf8FromPath(root), "-", "0", "serve"});
  ASSERT_EQ(probeLine(first), "first");
  auto second = startPresenceProbe({platform::utf8FromPath(root), "-", "0", "focus"});
  EXPECT_EQ(probeLine(second), "existed");
  // The line comes from the first process, which proves that the request crossed over from the
  // second.
  EXPECT_EQ(probeLine(first), "focused");
  endPresenceProbe(first);
  endPresenceProbe(second);
}

}  // namespace
}  // namespace talvek
