/*
 * Checks that the profile variables give the home and cache folders, with letters outside ASCII
 * kept.
 */
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(FoldersWin, HomeAndCacheComeFromTheProfileVariables) {
  {
    // The values are set as UTF-8 and expected as wide text: the bytes C3 A9 must arrive as
    // U+00E9.
    scopedVariable profile("USERPROFILE", "C:\\Users\\Caf\xC3\xA9");
    scopedVariable local("LOCALAPPDATA", "D:\\Local \xE2\x82\xAC");
    EXPECT_EQ(homeFolder().value(), std::filesystem::path(L"C:\\Users\\Caf\u00e9"));
    EXPECT_EQ(cacheFolder().value(), std::filesystem::path(L"D:\\Local \u20ac"));
  }
  scopedVariable profile("USERPROFILE", std::nullopt);
  // An empty variable must give the same error as an unset one.
  scopedVariable local("LOCALAPPDATA", "");
  EXPECT_EQ(homeFolder().error().text, "The USERPROFILE environment variable is not set.");
  EXPECT_EQ(cacheFolder().error().text, "The LOCALAPPDATA environment variable is not set.");
}

}  // namespace
}  // namespace talvek::platform
