/*
 * Runs the bridge wiring against an in-memory page: a test calls the function bound as posSend,
 * the router answers from a background task, and the answer script lands in the host's list once
 * the test drains the published queue. The test thread thus plays the window thread. The queue and
 * the close state are shared beyond the fixture, so it sets up and clears them around each test.
 */
#include "bridge/bridge_install.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "bridge/bridge_services_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

// A browser host whose page is the test: it keeps the bound functions for the test to
// call and the scripts the launcher runs in the page.
class pageHost : public browserHost {
 public:
  status bind(const std::string& name, boundFunction function) override {
    functions[name] = std::move(function);
    return {};
  }
  status addInitScript(const std::string& script) override {
    initScripts.push_back(script);
    return {};
  }
  status navigate(const std::string&) override { return {}; }
  status openWindow(const browserWindowOptions&) override { return {}; }
  // Both kinds of script go into one list, so a test sees them in the order they ran.
  void evaluateEach(const std::vector<std::string>& run) override {
    scripts.insert(scripts.end(), run.begin(), run.end());
  }
  void evaluateUnguarded(const std::string& script) override { scripts.push_back(script); }
  windowHandle window() const override { return nullptr; }
  void setMinimumSize(int, int) override {}
  void run() override {}
  void destroy() override {}

  std::map<std::string, boundFunction> functions;
  std::vector<std::string> initScripts;
  std::vector<std::string> scripts;
};

class bridgeInstallTest : public ::testing::Test {
 protected:
  bridgeInstallTest() {
    // Published before the router exists, since a task sent while no queue is published is lost.
    publishAppUIQueue(queue);
    services.messageForm = [this](const std::string& title, const std::string&,
                                  const std::string&) { forms.push_back(title); };
    // Echoes the path as a text, which lets a test tell an engine answer from one the router made
    // itself.
    auto engine = [](std::string_view path, const jsonValue&) {
      return jsonValue{{"ok", true}, {"result", std::string(path)}};
    };
    serviceSet = std::make_unique<scriptedServiceSet>(services);
    router = std::make_unique<bridgeRouter>(
        flags, appClose(),
        bridgeSetup{workspace.path(), engine, appBridgeWindow(host), serviceSet->services()});
  }
  ~bridgeInstallTest() override {
    // The close handler holds the router by reference, so it goes first; the router then ends its
    // tasks before the queue is withdrawn.
    appClose() = appCloseState{};
    router.reset();
    publishAppUIQueue(nullptr);
  }

  result<nlohmann::json> posSend(const nlohmann::json& arguments) {
    return host.functions.at("posSend")(arguments);
  }

  // Drains the window's queue until a script has come.
  std::string nextScript() {
    // Scripts are added only by drain on this thread, so an answer queued before this count still
    // registers as new. The loop gives up after 10000 rounds of at least 1 ms each.
    std::size_t seen = host.scripts.size();
    for (int i = 0; i < 10000 && host.scripts.size() == seen; ++i) {
      queue->drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return host.scripts.size() > seen ? host.scripts.back() : "(no script)";
  }

  platform::testFolder workspace;
  pageHost host;
  std::shared_ptr<appUIQueue> queue = std::make_shared<appUIQueue>(nullptr);
  bridgeFlags flags;
  scriptedServices services;
  std::vector<std::string> forms;
  std::unique_ptr<scriptedServiceSet> serviceSet;
  std::unique_ptr<bridgeRouter> router;
};

TEST_F(bridgeInstallTest, PosSendReachesTheRouterAndAnswersThroughThePage) {
  ASSERT_TRUE(bindBridge(host, *router));
  ASSERT_TRUE(host.functions.contains("posSend"));

  auto taken = posSend({"r1", "sales-list", {{"page", 2}}});
  ASSERT_TRUE(taken);
  // The page's promise gets null; the answer itself comes later as a script.
  EXPECT_EQ(*taken, nullptr);
  EXPECT_EQ(nextScript(), R"(window.__talvekFinish([["r1",{"ok":true,"result":"sales-list"}]]))");

  // A call needs exactly three arguments with a text as path: these have a number as path, two
  // items, four items, and an object in place of the array.
  const nlohmann::json refused[] = {
      {"r2", 5, nullptr},
      {"r3", "sales-list"},
      {"r4", "sales-list", nullptr, nullptr},
      nlohmann::json::object(),
  };
  for (const auto& arguments : refused) {
    SCOPED_TRACE(arguments.dump());
    EXPECT_FALSE(posSend(arguments));
  }
  // The result opens with a brace here, where the engine would have given a text.
  EXPECT_TRUE(posSend({"r5", "desktop-info", nullptr}));
  EXPECT_TRUE(nextScript().starts_with(R"(window.__talvekFinish([["r5",{"ok":true,"result":{)"));
}

TEST_F(bridgeInstallTest, TheRouterBecomesTheFramesCloseHandler) {
  ASSERT_TRUE(bindBridge(host, *router));
  ASSERT_TRUE(appClose().appCloseHandler);
  appClose().closeActive = true;
  appClose().appCloseHandler(host.window(), "discard");  // before the interface is ready
  // No drain comes in between, so the handler must reset the flag and show the form before it
  // returns.
  EXPECT_FALSE(appClose().closeActive);
  EXPECT_EQ(forms, std::vector<std::string>{"Company is opening"});
}

}  // namespace
}  // namespace talvek
