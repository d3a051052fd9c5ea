/*
 * Exercises the choice of workspace folder and the naming of its lock. The folder tests point the
 * home variable at a temporary root, so the default product folder is looked up inside it and real
 * files show what was chosen and created. The lock tests only compute strings and pass the path
 * style explicitly, so the Windows and POSIX rules are both checked on either system.
 */
#include "launcher/workspace.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::testFolder;
using platform::writeBytes;

// Member order matters: home and product are initialised from root, so root must be declared
// first. It is then also destroyed last.
class ResolveWorkspace : public ::testing::Test {
 protected:
  testFolder root;
#ifdef _WIN32
  platform::scopedVariable home{"USERPROFILE", platform::utf8FromPath(root.path())};
#else
  platform::scopedVariable home{"HOME", platform::utf8FromPath(root.path())};
#endif
  std::filesystem::path product = root / "Documents" / "TALVEK POS";
};

TEST_F(ResolveWorkspace, ImportedFolderWinsOverDataWhichWinsOverTheActiveCompany) {
  std::filesystem::create_directories(product / "Shop 2");
  writeBytes(product / "Shop 2" / "shop.sqlite", "db");
  writeBytes(product / "active-company.txt", "Shop 2");
  auto imported = platform::utf8FromPath(root / "imported");
  auto data = platform::utf8FromPath(root / "data");

  // Each call drops the strongest source left, so the next one has to win. Neither "imported" nor
  // "data" exists beforehand, so the directory checks below prove that the call made them.
  EXPECT_EQ(resolveWorkspace(imported, data).value(), root / "imported");
  EXPECT_EQ(resolveWorkspace("", data).value(), root / "data");
  EXPECT_EQ(resolveWorkspace("", "").value(), product / "Shop 2");
  EXPECT_TRUE(std::filesystem::is_directory(root / "imported"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "data"));
}

TEST_F(ResolveWorkspace, CreatesTheProductFolderWhenNothingIsChosen) {
  EXPECT_EQ(resolveWorkspace("", "").value(), product);
  EXPECT_TRUE(std::filesystem::is_directory(product));
}

TEST_F(ResolveWorkspace, RelativeDataCountsFromTheCurrentFolder) {
  auto before = std::filesystem::current_path();
  std::filesystem::current_path(root.path());
  auto resolved = resolveWorkspace("", "shops/../shops/a");
  // The current folder belongs to the whole process, so it is put back before the first assertion
  // that can leave the test early.
  std::filesystem::current_path(before);
  ASSERT_TRUE(resolved) << resolved.error().text;
  EXPECT_EQ(*resolved, root / "shops" / "a");
  EXPECT_TRUE(std::filesystem::is_directory(root / "shops" / "a"));
}

TEST_F(ResolveWorkspace, ReportsAFolderThatCannotBeCreated) {
  // A regular file stands where a parent folder is needed, so creation fails whatever rights the
  // user has.
  writeBytes(root / "file", "not a folder");
  auto resolved = resolveWorkspace("", platform::utf8FromPath(root / "file" / "shop"));
  ASSERT_FALSE(resolved);
  EXPECT_TRUE(resolved.error().text.starts_with("Could not create the workspace folder "))
      << resolved.error().text;
}

// Outside the fixture, because the fixture would supply a home folder.
TEST(ResolveWorkspaceWithoutHome, AsksForTheDocumentsFolder) {
#ifdef _WIN32
  platform::scopedVariable home{"USERPROFILE", std::nullopt};
#else
  platform::scopedVariable home{"HOME", std::nullopt};
#endif
  auto resolved = resolveWorkspace("", "");
  ASSERT_FALSE(resolved);
  EXPECT_EQ(resolved.error().text, "Could not find your Windows Documents folder.");
}

TEST(WorkspaceMutex, IsTheDigestOfTheCleanPathLowerCasedOnWindows) {
  // Literal digests pin the name itself; comparing two calls would miss a change that affects both
  // alike.
  EXPECT_EQ(workspaceMutex("C:\\Shops\\A", pathStyle::windows),
            "Local\\TALVEK_POS_96a582251d23ef25ed6194ee1a882e58b9160f74311ec742cc013be900fe2d10");
  EXPECT_EQ(workspaceMutex("/srv/Shops/A", pathStyle::posix),
            "Local\\TALVEK_POS_2554c717069b931362ef0544a8e8364c51dbd6e557933278cd478b20a00d2aea");
}

TEST(WorkspaceMutex, TwoSpellingsOfOneFolderShareTheLock) {
  struct spellings {
    pathStyle style;
    std::string a, b;
    bool same;
  };
  // In the second case slashes become backslashes, the doubled one collapses, "B/.." cancels out
  // and the trailing one goes, which leaves c:\shops\a after lower-casing. In the last case the
  // backslash is an ordinary name character on POSIX, so it names another folder.
  const std::vector<spellings> cases = {
      {pathStyle::windows, "C:\\Shops\\A", "c:\\shops\\a\\.", true},
      {pathStyle::windows, "C:\\Shops\\A", "C:/Shops//B/../A/", true},
      {pathStyle::windows, "C:\\\u00C4RGER\\\u0130", "c:\\\u00E4rger\\i", true},
      {pathStyle::windows, "C:\\Shops\\A", "C:\\Shops\\B", false},
      // Lower-casing, not case folding: the long s and the micro sign stay themselves.
      {pathStyle::windows, "C:\\\u017F", "C:\\s", false},
      {pathStyle::windows, "C:\\\u00B5", "C:\\\u03BC", false},
      {pathStyle::posix, "/srv/Shops/A", "/srv/Shops/./A/", true},
      // POSIX file systems tell letter case apart.
      {pathStyle::posix, "/srv/Shops/A", "/srv/shops/a", false},
      {pathStyle::posix, "/srv/A", "/srv/A\\", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.a + " | " + c.b);
    EXPECT_EQ(workspaceMutex(c.a, c.style) == workspaceMutex(c.b, c.style), c.same);
  }
}

}  // namespace
}  // namespace talvek
