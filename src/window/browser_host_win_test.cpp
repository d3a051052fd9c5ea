#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/test_support.h"
#include "window/browser_host.h"
#include "window/gui_test_win.h"

namespace talvek {
namespace {

using platform::scopedVariable;

// A runtime folder laid out as the fixed-version runtimes are, holding the stand-in
// runtime library built beside the tests.
class BrowserHostWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    auto library = folder / "runtime" / "EBWebView" / runtimeArchitecture();
    std::filesystem::create_directories(library);
    std::filesystem::copy_file(
        platform::executablePath().value().parent_path() / "EmbeddedBrowserWebView.dll",
        library / "EmbeddedBrowserWebView.dll");
  }

  static const char* runtimeArchitecture() { return sizeof(void*) == 8 ? "x64" : "x86"; }

  result<std::unique_ptr<browserHost>> create() {
    browserWindowOptions options;
    options.userDataFolder = folder / "window-profile";
    options.title = "TALVEK POS";
    options.width = 640;
    options.height = 480;
    options.creationLimit = std::chrono::seconds(2);
    options.creationHook = [this](windowHandle window) { hooked = static_cast<HWND>(window); };
    return createBrowserHost(options);
  }

  platform::testFolder folder;
  HWND hooked = nullptr;
};

TEST_F(BrowserHostWindows, FailsWithoutARuntime) {
  {
    scopedVariable unset("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", std::nullopt);
    EXPECT_FALSE(create());
  }
  scopedVariable empty("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                       platform::utf8FromPath(folder / "window-profile"));
  auto host = create();
  ASSERT_FALSE(host);
  EXPECT_TRUE(host.error().text.starts_with("Load the browser runtime: ")) << host.error().text;
}

TEST_F(BrowserHostWindows, RuntimeRefusingTheBrowserFailsCreation) {
  scopedVariable runtime("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                         platform::utf8FromPath(folder / "runtime"));
  scopedVariable mode("TALVEK_FAKE_WEBVIEW", "fail");
  scopedVariable record("TALVEK_FAKE_WEBVIEW_RECORD",
                        platform::utf8FromPath(folder / "record.txt"));
  auto host = create();
  ASSERT_FALSE(host);
  EXPECT_TRUE(host.error().text.starts_with("Create the browser: ")) << host.error().text;

  // The window existed (the creation hook saw it) and is gone again.
  ASSERT_NE(hooked, nullptr);
  EXPECT_FALSE(IsWindow(hooked));

  // The runtime was asked as a fixed-version runtime, with the profile folder.
  std::wifstream in(folder / "record.txt");
  std::wstring check, type, profile;
  std::getline(in, check);
  std::getline(in, type);
  std::getline(in, profile);
  EXPECT_EQ(check, L"1");
  EXPECT_EQ(type, L"1");
  EXPECT_EQ(std::filesystem::path(profile), folder / "window-profile");
}

TEST_F(BrowserHostWindows, RuntimeThatNeverAnswersFailsAfterTheLimit) {
  scopedVariable runtime("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                         platform::utf8FromPath(folder / "runtime"));
  scopedVariable mode("TALVEK_FAKE_WEBVIEW", "silent");
  auto host = create();
  ASSERT_FALSE(host);
  EXPECT_EQ(host.error().text, "The browser did not start in time.");
}

}  // namespace
}  // namespace talvek
