/*
 * Checks how presences of an install root meet each other: which spellings of a root share a name,
 * when a later holder learns that one already exists, and when that ends. The fixture points the
 * per-user folders at a temporary folder, so its tests do not meet presences kept elsewhere.
 * Holders within one process come from updatePresence directly. The tests about a dying holder and
 * about simultaneous starts use child processes instead, whose answer is read with probeLine
 * before they are ended.
 */
#include "updater/update_presence.h"

#include <gtest/gtest.h>

#include <chrono>
#include <list>
#include <optional>
#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/presence_probe_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool caseBlindFiles = true;
#else
constexpr bool caseBlindFiles = false;
#endif

// An install root with the per-user folders of its own.
class UpdatePresenceTest : public ::testing::Test {
 protected:
  // Declared first because the members below are built from it; members are destroyed in reverse
  // order, so it also outlives them.
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";
#ifdef _WIN32
  platform::scopedVariable cache{"LOCALAPPDATA", platform::utf8FromPath(folder / "local")};
#else
  platform::scopedVariable cache{"XDG_CACHE_HOME", platform::utf8FromPath(folder / "local")};
  platform::scopedVariable runtime{"XDG_RUNTIME_DIR", platform::utf8FromPath(folder / "run")};
#endif

  UpdatePresenceTest() {
    fs::create_directories(root);
    fs::create_directories(folder / "local");
    fs::create_directories(folder / "run");
  }

  // A probe taking the presence at the moment start.
  platform::childProcess probe(std::chrono::system_clock::time_point start) {
    // The moment crosses to the child as text in whole milliseconds since the epoch, so the cast
    // may make it earlier by less than one millisecond.
    auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(start.time_since_epoch()).count();
    return startPresenceProbe({platform::utf8FromPath(root), "-", std::to_string(millis)});
  }
};

TEST(UpdatePresenceName, SpellingsOfOneRootShareTheName) {
  platform::testFolder folder;
  fs::path root = folder / "TALVEK POS";
  std::string name = updatePresenceName(root);
  // Searching backwards from position 0 can match only at position 0, which makes this a prefix
  // check.
  EXPECT_EQ(name.rfind("Local\\TALVEK_POS_INSTALL_", 0), 0u);
  EXPECT_EQ(name.size(), std::string("Local\\TALVEK_POS_INSTALL_").size() + 32);
  std::string text = platform::utf8FromPath(root);
  // The root is not created in this test, so the spellings must agree without a folder on disk.
  // The lower-case one shares the name on every system, whatever its files do.
  for (const std::string& spelling :
       {text + "/", text + "/.", text + "/x/..", platform::utf8FromPath(folder / "talvek pos")}) {
    SCOPED_TRACE(spelling);
    EXPECT_EQ(updatePresenceName(platform::pathFromUTF8(spelling)), name);
  }
  EXPECT_NE(updatePresenceName(folder / "TALVEK POS 2"), name);
}

TEST_F(UpdatePresenceTest, LaterHoldersFindTheFirstUntilAllLetGo) {
  auto first = updatePresence(root, "");
  ASSERT_TRUE(first) << first.error().text;
  EXPECT_FALSE(first->existed());
  {
    auto second = updatePresence(platform::pathFromUTF8(platform::utf8FromPath(root) + "/"), "");
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_TRUE(second->existed());
    // Where case matters, the lower-case path would be another folder, and one that does not
    // exist.
    if (caseBlindFiles) {
      auto otherCase = updatePresence(folder / "talvek pos", "");
      ASSERT_TRUE(otherCase) << otherCase.error().text;
      EXPECT_TRUE(otherCase->existed());
    }
    // The parent folder is a root of its own and has no holder yet, although it contains the held
    // one.
    auto otherRoot = updatePresence(folder.path(), "");
    ASSERT_TRUE(otherRoot) << otherRoot.error().text;
    EXPECT_FALSE(otherRoot->existed());
  }
  // Assigning an error destroys the presence inside the result. The second holder went with its
  // block, so nobody is left.
  first = fail("released");
  auto again = updatePresence(root, "");
  ASSERT_TRUE(again) << again.error().text;
  EXPECT_FALSE(again->existed());
}

TEST_F(UpdatePresenceTest, AHolderThatEndsLetsGo) {
  auto holder = probe(std::chrono::system_clock::now());
  EXPECT_EQ(probeLine(holder), "first");
  auto later = updatePresence(root, "");
  ASSERT_TRUE(later) << later.error().text;
  EXPECT_TRUE(later->existed());
  // This process has to let go too, or its own presence would be the one found after the kill.
  later = fail("released");
  ASSERT_TRUE(holder.kill());
  (void)holder.wait();
  auto after = updatePresence(root, "");
  ASSERT_TRUE(after) << after.error().text;
  EXPECT_FALSE(after->existed());
}

TEST_F(UpdatePresenceTest, ApplicationsStartedAtTheSameInstantFindExactlyOneFirst) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    // Two seconds ahead leaves the six children time to start and then meet at the same instant.
    auto start = std::chrono::system_clock::now() + std::chrono::seconds(2);
    std::list<platform::childProcess> probes;
    for (int i = 0; i < 6; ++i) probes.push_back(probe(start));
    int first = 0, existed = 0;
    for (auto& child : probes) {
      std::string line = probeLine(child);
      if (line == "first") ++first;
      if (line == "existed") ++existed;
    }
    // The probes are ended only after each has answered; one that left early could let a late one
    // become first as well.
    for (auto& child : probes) endPresenceProbe(child);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(existed, 5);
  }
}

}  // namespace
}  // namespace talvek
