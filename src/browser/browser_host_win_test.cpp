#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window/gui_win_fixture.h"
#include "browser/browser_binding.h"
#include "browser/browser_host.h"
#include "platform/folders.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

using platform::scopedVariable;

// A runtime folder laid out as the fixed-version runtimes are, holding the stand-in
// runtime library built beside the tests.
class BrowserHostWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    // Creating the host opens a real window, so the tests are skipped where there is no display.
    if (const char* reason = noDisplayReason()) GTEST_SKIP() << reason;
    auto library = folder / "runtime" / "EBWebView" / runtimeArchitecture();
    std::filesystem::create_directories(library);
    std::filesystem::copy_file(
        platform::executablePath().value().parent_path() / "EmbeddedBrowserWebView.dll",
        library / "EmbeddedBrowserWebView.dll");
  }

  // Has to give the same name as the host's own constant for this build, or the host would look
  // for the DLL in another subfolder.
  static const char* runtimeArchitecture() { return sizeof(void*) == 8 ? "x64" : "x86"; }

  result<std::unique_ptr<browserHost>> create() {
    browserWindowOptions options;
    options.userDataFolder = folder / "window-profile";
    options.title = "TALVEK POS";
    options.width = 640;
    options.height = 480;
    // Short, because the test with the silent runtime waits for the whole of it.
    options.creationLimit = std::chrono::seconds(2);
    // Keeps the window handle outside the host, so a test can still ask about the window after
    // creation has failed and the host is gone.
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
  // This folder exists but holds no runtime, so the host gets past reading the variable and fails
  // at loading the DLL, which the start of the error text proves.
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

  // The window existed (the creation hook saw it) and is gone again, without leaving a
  // quit message that would close the error message box at once.
  ASSERT_NE(hooked, nullptr);
  EXPECT_FALSE(IsWindow(hooked));
  // Looks for a quit message alone and does not remove it. The window was destroyed while run was
  // not active, so none may have been posted.
  MSG message;
  EXPECT_FALSE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));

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

// The stand-in runtime's own functions, through which the test plays the page.
struct standInBrowser {
  // Looks up the exports by name in the DLL the host has loaded. A name that is not found gives a
  // null pointer, which the test checks for the log before using it.
  explicit standInBrowser(HMODULE runtime)
      : log(function<const wchar_t* (*)()>(runtime, "fakeWebViewLog")),
        navigate(function<BOOL (*)(const wchar_t*, BOOL)>(runtime, "fakeWebViewNavigate")),
        post(function<void (*)(const wchar_t*, const wchar_t*)>(runtime, "fakeWebViewPostMessage")),
        newWindow(function<BOOL (*)()>(runtime, "fakeWebViewNewWindow")),
        permission(function<int (*)(int)>(runtime, "fakeWebViewPermission")) {}

  template <class T>
  static T function(HMODULE runtime, const char* name) {
    return reinterpret_cast<T>(reinterpret_cast<void*>(GetProcAddress(runtime, name)));
  }

  // Splits the log at its newlines. Each record ends with one, so the last is not lost: "a\nb\n"
  // gives a and b.
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    std::string text = platform::utf8Text(log());
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
      found.push_back(text.substr(at, end - at));
    }
    return found;
  }
  bool logged(const std::string& line) const {
    auto all = lines();
    return std::find(all.begin(), all.end(), line) != all.end();
  }
  // The message is sent as JSON text, since the host reads page messages as strings and parses
  // them itself.
  void postFrom(const std::string& source, const nlohmann::json& message) const {
    post(platform::wideText(source).c_str(), platform::wideText(message.dump()).c_str());
  }

  // The returned pointer refers to the DLL's live log, which the next record may move, so lines
  // copies the text at once.
  const wchar_t* (*log)();
  BOOL (*navigate)(const wchar_t*, BOOL);
  void (*post)(const wchar_t*, const wchar_t*);
  BOOL (*newWindow)();
  int (*permission)(int);
};

TEST_F(BrowserHostWindows, DrivesTheBrowserAsTheApplicationNeeds) {
  scopedVariable runtime("WEBVIEW2_BROWSER_EXECUTABLE_FOLDER",
                         platform::utf8FromPath(folder / "runtime"));
  scopedVariable mode("TALVEK_FAKE_WEBVIEW", std::nullopt);
  auto created = create();
  ASSERT_TRUE(created) << created.error().text;
  browserHost& host = **created;
  ASSERT_EQ(host.window(), hooked);
  EXPECT_TRUE(IsWindowVisible(hooked));
  standInBrowser browser(GetModuleHandleW(L"EmbeddedBrowserWebView.dll"));
  ASSERT_NE(browser.log, nullptr);
  for (const char* option :
       {"devtools 0", "context menus 0", "zoom 0", "pinch zoom 0", "visible 1"}) {
    EXPECT_TRUE(browser.logged(option)) << option;
  }

  std::vector<posSendCall> calls;
  ASSERT_TRUE(bindPosSend(host, [&](posSendCall call) { calls.push_back(std::move(call)); }));
  ASSERT_TRUE(host.addInitScript("window.first=1"));
  ASSERT_TRUE(host.addInitScript("window.second=2"));
  auto lines = browser.lines();
  // Guards the index below: the binding and the two scripts must be the last three records, in the
  // order they were added.
  ASSERT_GE(lines.size(), 3u);
  std::string binding = lines[lines.size() - 3];
  EXPECT_TRUE(binding.starts_with("init script (()=>{if(window!==window.top)return;")) << binding;
  EXPECT_EQ(lines[lines.size() - 2], "init script window.first=1");
  EXPECT_EQ(lines[lines.size() - 1], "init script window.second=2");
  // The searched text is 13 characters long, so adding 13 lands on the first character of the
  // token, which runs to the next quote. The test needs it to make calls the host will accept.
  std::size_t tokenAt = binding.find("const token=\"") + 13;
  std::string token = binding.substr(tokenAt, binding.find('"', tokenAt) - tokenAt);

  const std::string document = "file:///C:/Shop/window-profile/pos-app.html";
  ASSERT_TRUE(host.navigate(document));
  EXPECT_TRUE(browser.logged("navigate " + document));
  // These calls return true when the host refused. A changed fragment of the allowed document
  // passes and another site does not; a frame may show about:blank but not another local file.
  EXPECT_FALSE(browser.navigate(L"file:///C:/Shop/window-profile/pos-app.html#/sale", FALSE));
  EXPECT_TRUE(browser.navigate(L"https://example.com/", FALSE));
  EXPECT_TRUE(browser.navigate(L"file:///C:/Shop/other.html", TRUE));
  EXPECT_FALSE(browser.navigate(L"about:blank", TRUE));
  EXPECT_TRUE(browser.newWindow());
  EXPECT_EQ(browser.permission(6), 1);  // reading the clipboard is allowed
  EXPECT_EQ(browser.permission(1), 0);  // the microphone keeps the default

  nlohmann::json call = {
      {"token", token}, {"name", "posSend"}, {"call", 1}, {"args", {"r1", "echo", {{"n", 1}}}}};
  browser.postFrom(document, call);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].id, "r1");
  EXPECT_EQ(calls[0].path, "echo");
  EXPECT_EQ(calls[0].body, (nlohmann::json{{"n", 1}}));
  // The keys are in alphabetical order because nlohmann::json sorts them, so the whole line can be
  // compared.
  EXPECT_EQ(browser.lines().back(),
            R"(post {"ok":true,"talvekCall":1,"talvekName":"posSend","value":null})");

  call["call"] = 2;
  // The body is missing, so the call is answered with an error and does not reach the callback:
  // the count stays at 1.
  call["args"] = {"r2", "echo"};
  browser.postFrom(document, call);
  EXPECT_EQ(calls.size(), 1u);
  // Drops the 5 characters of "post " to leave the JSON.
  auto refused = nlohmann::json::parse(browser.lines().back().substr(5));
  EXPECT_EQ(refused["ok"], false);
  EXPECT_EQ(refused["talvekCall"], 2);

  // Calls from another document, or without the token, are not answered at all.
  std::size_t before = browser.lines().size();
  browser.postFrom("https://example.com/", call);
  // Now the document is the right one and the token is wrong, so each check is tried by itself.
  call["token"] = "guessed";
  browser.postFrom(document, call);
  EXPECT_EQ(browser.lines().size(), before);
  EXPECT_EQ(calls.size(), 1u);

  host.evaluate("window.__posFinish(\"r1\",{})");
  EXPECT_EQ(browser.lines().back(), "execute window.__posFinish(\"r1\",{})");

  // Destroys the window but keeps the host, whose browser is closed by its destructor at the
  // reset. The log can still be read then because the DLL stays loaded.
  host.destroy();
  EXPECT_FALSE(IsWindow(hooked));
  created->reset();
  EXPECT_EQ(browser.lines().back(), "closed");
}

}  // namespace
}  // namespace talvek
