/*
 * Runs the start-up check and the first shutdown steps against a fake engine in a child process.
 * Each script tells the fake what to expect, answer or do, so the tests cover real replies, a
 * child that dies and one that will not stop.
 */
#include "launcher/startup_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/engine_channel_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using namespace std::chrono_literals;

class StartupEngine : public ::testing::Test {
 protected:
  std::unique_ptr<engine> start(std::vector<std::string> script) {
    auto started = startEngineChild(fakeEngineCommand(std::move(script)), workspace.path());
    EXPECT_TRUE(started) << started.error().text;
    // Null after a failed start, which the test has already recorded; callers must check before
    // dereferencing.
    return started ? std::move(*started) : nullptr;
  }

  platform::testFolder workspace;
};

TEST_F(StartupEngine, StateDecidesWhetherTheWorkspaceOpened) {
  struct answer {
    std::vector<std::string> script;
    bool opened;
    std::string error;
  };
  // Only a boolean true counts as opened, so the string "true" fails, while key names match in any
  // letter case. A missing error gives an empty text, and an engine that exits instead of
  // answering gives the channel's own stopped text.
  const std::vector<answer> cases = {
      {{"expect:state"}, true, ""},
      {{R"(raw:{"ok":false,"error":"The company database is locked."})"},
       false,
       "The company database is locked."},
      {{R"(raw:{"ok":"true","error":"Not a boolean."})"}, false, "Not a boolean."},
      {{R"(raw:{"OK":false,"Error":"Any letter case."})"}, false, "Any letter case."},
      {{R"(raw:{"ok":false})"}, false, ""},
      {{"exit:3"}, false, std::string(engineStoppedText)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script.front());
    auto shop = start(c.script);
    ASSERT_TRUE(shop);
    auto opened = engineOpenedWorkspace(*shop);
    EXPECT_EQ(opened.has_value(), c.opened);
    if (!opened) {
      EXPECT_EQ(opened.error().text, c.error);
    }
  }
}

TEST_F(StartupEngine, ShutdownStopsAnEngineThatObeys) {
  std::atomic<bool> closing = false;
  auto shop = start({"expect:stop"});
  // Without a poller that step is skipped. The generous limit keeps a slow machine from turning an
  // orderly stop into a kill.
  auto ended = beginDesktopShutdown(closing, nullptr, *shop, 60s);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_EQ(*ended, 0);  // the fake ends with 5 when the request was not "stop"
  EXPECT_TRUE(closing);
}

TEST_F(StartupEngine, ShutdownKillsAnEngineThatIgnoresStop) {
  std::atomic<bool> closing = false;
  auto shop = start({"hang"});
  // The limit is short so that the kill comes before the fake gives up by itself. A killed engine
  // still yields an exit status, not an error.
  auto ended = beginDesktopShutdown(closing, nullptr, *shop, 200ms);
  ASSERT_TRUE(ended) << ended.error().text;
  EXPECT_NE(*ended, 0);
  EXPECT_NE(*ended, 6);  // the fake's own status once it gives up waiting
  EXPECT_TRUE(closing);
}

}  // namespace
}  // namespace talvek
