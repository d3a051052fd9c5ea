/*
 * Sets every variable on the removal list, runs the preparation and checks that they are gone
 * while an unrelated one is kept. The expectations that differ by platform sit behind _WIN32.
 */
#include "browser/browser_environment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/environment.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

TEST(BrowserEnvironment, RemovesTheVariablesThatChangeTheBrowser) {
  using platform::environmentVariable;
  // Held by pointer, so the vector can grow without copying or moving the scoped variables
  // themselves.
  std::vector<std::unique_ptr<platform::scopedVariable>> set;
  for (std::string_view name : removedBrowserVariables()) {
    set.push_back(std::make_unique<platform::scopedVariable>(std::string(name), "set by the user"));
  }
  platform::scopedVariable unrelated("TALVEK_TEST_UNRELATED", "kept");
  // Starts with another folder, so on Windows the test shows that the value is replaced.
  platform::scopedVariable folder("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", "C:\\elsewhere");
#ifndef _WIN32
  // This name is not on the removal list; it is found by its "JSC_" prefix.
  platform::scopedVariable engineOption("JSC_useJIT", "false");
#endif

  auto runtime = std::filesystem::path("root") / "_internal" / "browser" / "runtime";
  ASSERT_TRUE(setCommercialBrowserEnvironment(runtime));
  for (std::string_view name : removedBrowserVariables()) {
    EXPECT_EQ(environmentVariable(name), std::nullopt) << name;
  }
  EXPECT_EQ(environmentVariable("TALVEK_TEST_UNRELATED"), "kept");
#ifdef _WIN32
  EXPECT_EQ(environmentVariable("WEBVIEW2_USER_DATA_FOLDER"), std::nullopt);
  EXPECT_EQ(environmentVariable("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER"), runtime.string());
#else
  EXPECT_EQ(environmentVariable("JSC_useJIT"), std::nullopt);
  EXPECT_EQ(environmentVariable("WEBKIT_INSPECTOR_SERVER"), std::nullopt);
#endif
}

}  // namespace
}  // namespace talvek
