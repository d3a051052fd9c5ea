#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "platform/child_process.h"
#include "platform/environment.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_cache.h"
#include "updater/update_presence.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

class UpdatePresenceLinuxTest : public ::testing::Test {
 protected:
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
  fs::path lock = *cacheFolder / (name.substr(name.rfind('\\') + 1) + ".lock");
  struct stat info {};
  ASSERT_EQ(::stat(lock.c_str(), &info), 0) << lock;
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::getuid());
  EXPECT_TRUE(fs::is_empty(folder / "run"));

  // The same cache named by a binding is the same presence.
  auto bound = updatePresence(root, platform::utf8FromPath(*cacheFolder));
  ASSERT_TRUE(bound) << bound.error().text;
  EXPECT_TRUE(bound->existed());
}

TEST_F(UpdatePresenceLinuxTest, ARootWithoutAnUpdateCacheUsesTheRuntimeFolder) {
  fs::create_directory_symlink(root, folder / "linked");
  auto first = updatePresence(folder / "linked", "");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->existed());
  EXPECT_FALSE(fs::is_empty(folder / "run"));
  auto second = updatePresence(folder / "linked", "");
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_TRUE(second->existed());
}

TEST_F(UpdatePresenceLinuxTest, ASecondApplicationAsksTheFirstForFocus) {
  fs::path bin = fs::path(platform::environmentVariable("TALVEK_BINARY_DIR").value_or(".")) / "bin";
  auto start = [&](const std::string& mode) {
    platform::childSpec spec;
    spec.program = bin / "presence_probe";
    spec.arguments = {platform::utf8FromPath(root), "-", "0", mode};
    spec.input = platform::stdioTarget::pipe();
    spec.output = platform::stdioTarget::pipe();
    auto started = platform::launchHidden(spec);
    if (!started) throw std::runtime_error(started.error().text);
    return std::move(*started);
  };
  auto line = [](platform::childProcess& child) {
    std::string text;
    char c;
    while (true) {
      auto n = child.output().read(std::span(&c, 1));
      if (!n || *n == 0 || c == '\n') return text;
      text += c;
    }
  };
  auto first = start("serve");
  ASSERT_EQ(line(first), "first");
  auto second = start("focus");
  EXPECT_EQ(line(second), "existed");
  EXPECT_EQ(line(first), "focused");
  for (auto* child : {&first, &second}) {
    (void)child->input().close();
    (void)child->wait(std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace talvek
