/*
 * Drives the close decision with stub services and a handler that records the choices it is given.
 * The cases work on the real process-wide state, so each starts from empty records and installs
 * just what it needs. They check both the answer and what the handler received.
 */
#include "app_window/app_close.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvek {
namespace {

// Resets the process-wide close state around each case.
class AppClose : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  // The installed lambdas refer to the fixture and to locals of a case, so none may stay behind in
  // the process-wide state.
  void TearDown() override { reset(); }
  static void reset() {
    appClose() = {};
    appFrame() = {};
  }

  void installHandler() {
    appClose().appCloseHandler = [this](windowHandle, const std::string& choice) {
      handled.push_back(choice);
    };
  }

  // Only its address is used, as a window handle that is not null.
  int window = 0;
  std::vector<std::string> handled;
};

TEST_F(AppClose, ClosesAtOnceBeforeTheBridgeAndOverASignIn) {
  EXPECT_TRUE(appCloseRequested(&window));

  installHandler();
  int cancelled = 0;
  appFrame().isSignInOwner = [&](windowHandle w) { return w == &window; };
  appFrame().cancelNativeLogin = [&](windowHandle) { ++cancelled; };
  appFrame().confirmAppClose = [](windowHandle) -> bool {
    ADD_FAILURE() << "prompted";
    return true;
  };
  EXPECT_TRUE(appCloseRequested(&window));
  EXPECT_EQ(cancelled, 1);
  EXPECT_TRUE(handled.empty());
}

TEST_F(AppClose, PromptThenHandlerThenApprovedClose) {
  installHandler();
  appFrame().confirmAppClose = [](windowHandle) {
    appClose().closeChoice = "discard";
    return true;
  };
  EXPECT_FALSE(appCloseRequested(&window));
  EXPECT_TRUE(appClose().closeActive);
  EXPECT_EQ(handled, std::vector<std::string>{"discard"});

  // A second click while the interface prepares its receipts is ignored.
  EXPECT_FALSE(appCloseRequested(&window));
  EXPECT_EQ(handled.size(), 1u);

  appClose().closeActive = false;
  appClose().closeApproved = true;
  EXPECT_TRUE(appCloseRequested(&window));
  // The approval is used up by the one close it lets through.
  EXPECT_FALSE(appClose().closeApproved);
}

TEST_F(AppClose, CancelledPromptOrHandlerGoneKeepsTheWindow) {
  installHandler();
  appFrame().confirmAppClose = [](windowHandle) { return false; };
  EXPECT_FALSE(appCloseRequested(&window));
  EXPECT_FALSE(appClose().closeActive);

  appFrame().confirmAppClose = [](windowHandle) {
    appClose().appCloseHandler = nullptr;  // shutdown began while the prompt was open
    return true;
  };
  EXPECT_FALSE(appCloseRequested(&window));
  // A flag left set here would make the window ignore every later close request.
  EXPECT_FALSE(appClose().closeActive);
  EXPECT_TRUE(handled.empty());
}

TEST_F(AppClose, WithoutAPromptTheReceiptsAreKept) {
  installHandler();
  // The answer is false even without a prompt, because the handler now carries the close on.
  EXPECT_FALSE(appCloseRequested(&window));
  EXPECT_EQ(handled, std::vector<std::string>{"keep"});
}

}  // namespace
}  // namespace talvek
