/*
 * Checks which folder is taken as the company workspace, first with the product folder passed in,
 * then found through the home variable. Each table row builds a fresh Documents/TALVEK POS tree,
 * puts shop.sqlite into the listed folders, writes active-company.txt if the row has content, and
 * compares the chosen path with the wanted one. The later tests set or unset the home variable for
 * their own scope, so the result does not hang on who runs them.
 */
#include "updater/company_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "base/path_clean.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::testFolder;
using platform::writeBytes;

struct activeCompanyCase {
  const char* what;
  std::optional<std::string> content;  // none: no active-company.txt
  // An entry such as "../Other" puts a database beside the product folder, so in the climbing
  // cases the name itself is the reason for the refusal, not a missing shop.sqlite.
  std::vector<std::string> databases;  // folders (below the product folder) with shop.sqlite
  std::string want;                    // below the product folder; empty: the folder itself
};

TEST(ActiveCompany, PicksTheNamedCompanyOnlyWhenItStaysInsideAndHoldsADatabase) {
  // The 5000 spaces come before a name that would be accepted once trimmed, so only the length of
  // the file explains the fallback to the product folder.
  const std::vector<activeCompanyCase> cases = {
      {"no file", std::nullopt, {"Shop 2"}, ""},
      {"named company", "Shop 2", {"Shop 2"}, "Shop 2"},
      {"white space around the name", " \tShop 2\r\n", {"Shop 2"}, "Shop 2"},
      {"Unicode white space", "\u00A0Shop 2\u3000", {"Shop 2"}, "Shop 2"},
      {"nested company", "Group/Shop 2", {"Group/Shop 2"}, "Group/Shop 2"},
      {"folder without database", "Shop 3", {"Shop 2"}, ""},
      {"missing folder", "Gone", {}, ""},
      {"climbs out", "../Other", {"../Other"}, ""},
      {"climbs out with a backslash", "..\\Other", {"..\\Other"}, ""},
      {"climbs out after going down", "Shop 2/../../Other", {"Shop 2", "../Other"}, ""},
      {"redundant elements stay inside", "./Shop 2/../Shop 2/", {"Shop 2"}, "Shop 2"},
      {"empty name", "", {""}, ""},
      {"file longer than a name can be", std::string(5000, ' ') + "Shop 2", {"Shop 2"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testFolder root;
    auto product = root / "Documents" / "TALVEK POS";
    std::filesystem::create_directories(product);
    for (const auto& folder : c.databases) {
      std::filesystem::create_directories(product / folder);
      writeBytes(product / folder / "shop.sqlite", "db");
    }
    // An empty string still creates the file, which keeps "empty name" apart from "no file".
    if (c.content) writeBytes(product / "active-company.txt", *c.content);

    auto chosen = activeCompanyWorkspace(product);
    auto want = c.want.empty() ? product : product / c.want;
    // Both paths get the same cleaning, so that a mere difference in spelling does not fail a
    // case.
    EXPECT_EQ(platform::pathFromUTF8(cleanPath(platform::utf8FromPath(chosen))),
              platform::pathFromUTF8(cleanPath(platform::utf8FromPath(want))));
  }
}

#ifdef _WIN32
constexpr const char* homeVariable = "USERPROFILE";
#else
constexpr const char* homeVariable = "HOME";
#endif

TEST(UpdateDefaultCompany, ActiveCompanyOfTheHomeFolder) {
  testFolder root;
  platform::scopedVariable home{homeVariable, platform::utf8FromPath(root.path())};
  auto product = root / "Documents" / "TALVEK POS";
  std::filesystem::create_directories(product / "Shop 2");
  writeBytes(product / "Shop 2" / "shop.sqlite", "db");
  auto chosen = updateDefaultCompany();
  ASSERT_TRUE(chosen) << chosen.error().text;
  // Shop 2 already has its database here, but without active-company.txt nothing selects it.
  EXPECT_EQ(*chosen, product);

  // The second call must see the new file, so the choice may not be remembered from the first
  // call.
  writeBytes(product / "active-company.txt", "Shop 2");
  chosen = updateDefaultCompany();
  ASSERT_TRUE(chosen) << chosen.error().text;
  EXPECT_EQ(*chosen, product / "Shop 2");
}

TEST(UpdateDefaultCompany, NoHomeFolderIsAnError) {
  platform::scopedVariable home{homeVariable, std::nullopt};
  auto chosen = updateDefaultCompany();
  ASSERT_FALSE(chosen);
  EXPECT_EQ(chosen.error().text, "Could not find your Windows Documents folder.");
}

}  // namespace
}  // namespace talvek
