/*
 * Checks which runtime each Windows major version gets, with 9 and 10 on either side of the split,
 * and where the selected folder lies.
 */
#include "platform/browser_runtime.h"

#include <gtest/gtest.h>

namespace talvek::platform {
namespace {

TEST(BrowserRuntime, RuntimeFollowsTheWindowsMajorVersion) {
  const char* const old = "Microsoft.WebView2.FixedVersionRuntime.109.0.1518.78.x86";
  const char* const current = "Microsoft.WebView2.FixedVersionRuntime.158.0.4370.33.x86";
  EXPECT_STREQ(browserRuntimeForWindows(6), old);  // 7, 8 and 8.1
  EXPECT_STREQ(browserRuntimeForWindows(9), old);
  EXPECT_STREQ(browserRuntimeForWindows(10), current);  // 10 and 11
  EXPECT_STREQ(browserRuntimeForWindows(11), current);
}

TEST(BrowserRuntime, SelectedFolderLiesInThePackage) {
  auto folder = selectedBrowserFolder("root");
  // Compares only the parent, since the last part of the path differs between systems.
  EXPECT_EQ(folder.parent_path(), std::filesystem::path("root") / "_internal" / "browser");
}

}  // namespace
}  // namespace talvek::platform
