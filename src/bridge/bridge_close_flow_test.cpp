/*
 * Drives the close flow through a real router, with the test's thread acting as the window thread.
 * A test starts a close with userCloses or an "updates-install" request, then answers as the page
 * would with report, and checks the scripts sent, the message forms, the close flags and the
 * number of posted closes. Tokens count up from "close-1" for each router, so the expected names
 * depend on how many closes that router has already started.
 */
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "bridge/bridge_router.h"
#include "bridge/bridge_scripts.h"

namespace talvek {
namespace {

class bridgeCloseFlowTest : public bridgeFixture {
 protected:
  bridgeCloseFlowTest() {
    services.messageForm = [this](const std::string& title, const std::string& text,
                                  const std::string& button) {
      page.expectWindowThread();
      forms.push_back(title + " | " + text + " | " + button);
    };
    // Reads the member at each call, so a test can change the stage after the router has been
    // built.
    services.updaterStage = [this] { return updaterStage; };
  }

  // The frame's part: the user confirmed the close prompt with the choice.
  void userCloses(const std::string& choice) {
    // closeRequested leaves this flag to its caller, and a report is refused while it is false.
    close.closeActive = true;
    router().closeRequested(choice);
  }

  // Each call within a test needs a new id: the page keeps answers by id, and send would return
  // the old one at once if the id were reused.
  nlohmann::json report(const std::string& token, const std::string& error, const std::string& id) {
    return send("desktop-close-result", {{"token", token}, {"error", error}}, id);
  }

  std::vector<std::string> forms;
  std::string updaterStage = "ready";
};

const char* const closing = R"({"ok":true,"result":{"closing":true}})";
const char* const noLongerActive =
    R"({"ok":false,"error":"This close request is no longer active."})";

TEST_F(bridgeCloseFlowTest, BeforeTheInterfaceIsReady) {
  struct row {
    const char* choice;
    bool closes;
    std::vector<std::string> forms;
  };
  const row rows[] = {
      {"keep", true, {}},
      {"discard",
       false,
       {"Company is opening | Wait for your company to open before discarding receipt tabs. | "
        "Return to POS"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.choice);
    // The rows share one router and one page, so what the previous row left behind is reset first.
    close.closeApproved = false;
    page.closePosts = 0;
    forms.clear();
    userCloses(r.choice);
    EXPECT_FALSE(close.closeActive);
    EXPECT_EQ(close.closeApproved, r.closes);
    EXPECT_EQ(page.closePosts, r.closes ? 1 : 0);
    EXPECT_EQ(forms, r.forms);
  }
  // Neither choice sent the page a script, since it could not have answered yet.
  EXPECT_TRUE(page.commands().empty());
}

TEST_F(bridgeCloseFlowTest, TheInterfacePreparesItsReceiptsThenTheWindowCloses) {
  flags.interfaceReady = true;
  userCloses("keep");
  ASSERT_EQ(page.commands(), std::vector<std::string>{closeScript("keep", "close-1")});
  EXPECT_TRUE(close.closeActive);
  EXPECT_EQ(page.closePosts, 0);

  EXPECT_EQ(report("close-1", "", "c1"), json(closing));
  EXPECT_FALSE(close.closeActive);
  EXPECT_TRUE(close.closeApproved);
  EXPECT_EQ(page.closePosts, 1);
  EXPECT_TRUE(forms.empty());
  // Once used, the token is spent.
  close.closeActive = true;
  // closeActive was raised again just before, so this refusal comes from the cleared token and not
  // from the flag.
  EXPECT_EQ(report("close-1", "", "c2"), json(noLongerActive));
}

TEST_F(bridgeCloseFlowTest, AFailedPreparationKeepsTheWindowOpen) {
  flags.interfaceReady = true;
  userCloses("discard");
  EXPECT_EQ(report("close-1", "Receipt drafts could not finish saving.", "c1"),
            json(R"({"ok":false,"error":"Receipt drafts could not finish saving."})"));
  // The unlock script comes after the close script, so the page can be used again once the close
  // is given up.
  EXPECT_EQ(page.commands().back(), unlockScript);
  EXPECT_EQ(forms,
            std::vector<std::string>{
                "POS remains open | Receipt drafts could not finish saving. | Return to POS"});
  EXPECT_FALSE(close.closeActive);
  EXPECT_FALSE(close.closeApproved);
  EXPECT_EQ(page.closePosts, 0);
}

TEST_F(bridgeCloseFlowTest, StaleOrForeignTokensChangeNothing) {
  flags.interfaceReady = true;
  userCloses("keep");
  report("close-1", "Printer offline.", "c1");  // abandoned
  userCloses("discard");
  EXPECT_EQ(page.commands().back(), closeScript("discard", "close-2"));

  // In order: the token of the ended close, no token, one not yet issued, and the current one in
  // the wrong case.
  const char* const refused[] = {"close-1", "", "close-3", "CLOSE-2"};
  int n = 0;
  for (const char* token : refused) {
    SCOPED_TRACE(token);
    EXPECT_EQ(report(token, "", "stale" + std::to_string(n++)), json(noLongerActive));
    EXPECT_TRUE(close.closeActive);
    EXPECT_FALSE(close.closeApproved);
  }
  EXPECT_EQ(page.closePosts, 0);
  // The one form comes from the abandoned first close; the refused reports added none.
  EXPECT_EQ(forms.size(), 1u);

  EXPECT_EQ(report("close-2", "", "current"), json(closing));
  EXPECT_EQ(page.closePosts, 1);
  // A report for the right token after the close has ended is refused as well.
  close.closeActive = false;
  // This close gets "close-3". The token in the report below matches, so the refusal rests on
  // closeActive alone.
  userCloses("keep");
  close.closeActive = false;
  EXPECT_EQ(report("close-3", "", "late"), json(noLongerActive));
}

TEST_F(bridgeCloseFlowTest, UpdatesInstallIsRefusedUnlessItCanCloseNow) {
  struct row {
    const char* name;
    bool ready;
    const char* stage;
    bool promptOpen;
    bool active;
    const char* error;
  };
  const char* const noUpdate = "No verified update is available to install.";
  const char* const busy = "Another close request is already active.";
  // Each row breaks one condition and keeps the others met, so every reason for refusal is tested
  // by itself.
  const row rows[] = {
      {"before the interface is ready", false, "ready", false, false, noUpdate},
      {"no verified update", true, "downloading", false, false, noUpdate},
      {"during the close prompt", true, "ready", true, false, busy},
      {"during another close", true, "ready", false, true, busy},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    flags.interfaceReady = r.ready;
    updaterStage = r.stage;
    close.closePromptOpen = r.promptOpen;
    close.closeActive = r.active;
    EXPECT_EQ(send("updates-install", nullptr, "i" + std::to_string(n++)),
              (nlohmann::json{{"ok", false}, {"error", r.error}}));
    // A refused request must leave the flag as it was, above all when another close owns it.
    EXPECT_EQ(close.closeActive, r.active);
  }
  EXPECT_TRUE(page.commands().empty());
}

TEST_F(bridgeCloseFlowTest, UpdatesInstallKeepsTheReceiptsThenHandsOff) {
  struct row {
    const char* name;
    result<bool> handOff;
    std::vector<std::string> forms;  // none: the window closes
  };
  const row rows[] = {
      {"the helper took over", true, {}},
      {"nothing to hand off",
       false,
       {"Update could not start | No verified update is available to install. | Return to POS"}},
      {"the hand-off failed",
       fail("The update helper could not start."),
       {"Update could not start | The update helper could not start. | Return to POS"}},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    close.closeApproved = false;
    page.closePosts = 0;
    forms.clear();
    flags.interfaceReady = true;
    // Holds the hand-off back until closeActive has been checked. Otherwise installFinished could
    // already run while report waits for its answer, and the flag would be false again.
    std::promise<void> handOffMayEnd;
    // share() turns the move-only future into a shared one, which keeps the lambda copyable.
    services.startPendingUpdate = [&, mayEnd = handOffMayEnd.get_future().share()] {
      mayEnd.wait();
      return r.handOff;
    };
    closeRouter();  // takes the new service

    // The page outlives each row's router and keeps its answers, so the ids carry the row number,
    // while the token is "close-1" in every row because each router counts afresh.
    std::string id = std::to_string(n++);
    EXPECT_EQ(send("updates-install", nullptr, "install" + id),
              json(R"({"ok":true,"result":{"preparing":true}})"));
    EXPECT_TRUE(close.closeActive);
    EXPECT_EQ(page.commands().back(), closeScript("keep", "close-1"));

    EXPECT_EQ(report("close-1", "", "report" + id),
              json(R"({"ok":true,"result":{"installing":true}})"));
    EXPECT_TRUE(close.closeActive);  // installing
    handOffMayEnd.set_value();
    // Success shows up as a posted close and the other two rows as a form, so waiting for either
    // covers all three.
    page.runUntil([&] { return page.closePosts > 0 || !forms.empty(); });
    EXPECT_FALSE(close.closeActive);
    EXPECT_EQ(forms, r.forms);
    bool closes = r.forms.empty();
    EXPECT_EQ(close.closeApproved, closes);
    EXPECT_EQ(page.closePosts, closes ? 1 : 0);
    if (!closes) {
      EXPECT_EQ(page.commands().back(), unlockScript);
    }
  }
}

TEST_F(bridgeCloseFlowTest, AnAbandonedInstallLeavesTheNextCloseAlone) {
  flags.interfaceReady = true;
  int handOffs = 0;
  services.startPendingUpdate = [&]() -> result<bool> {
    ++handOffs;
    return true;
  };
  send("updates-install", nullptr, "install");
  // The error ends the first close and must drop the pending install with it.
  report("close-1", "Draft could not be saved.", "failed");
  userCloses("keep");
  // "closing" rather than "installing" shows that the second close is an ordinary one.
  EXPECT_EQ(report("close-2", "", "closed"), json(closing));
  EXPECT_EQ(handOffs, 0);
}

}  // namespace
}  // namespace talvek
