/*
 * Closes the window in two steps once the page is ready: closeRequested sends the page a script
 * with a fresh token, and the page's report with that token leads to postClose or, on an error,
 * unlocks the page and keeps the window open. An update install takes the same route with
 * installOnClose_ set, then starts the updater on a background task before closing. That task
 * leaves the close state alone and dispatches installFinished to the window thread.
 */
#include <string>
#include <utility>

#include "base/answer.h"
#include "bridge/bridge_router.h"
#include "bridge/bridge_scripts.h"

namespace talvek {
namespace {

constexpr const char* noUpdateMessage = "No verified update is available to install.";

}  // namespace

void bridgeRouter::closeRequested(const std::string& choice) {
  if (flags_.interfaceReady) {
    // The first close gets "close-1", the next "close-2"; replacing the token makes a late report
    // for the earlier close stale.
    ++closeSequence_;
    closeToken_ = "close-" + std::to_string(closeSequence_);
    setup_.window.evaluate({closeScript(choice, closeToken_)});
    return;
  }
  // Before the page is ready nobody could report a token back, so the request ends here: "keep"
  // closes at once and "discard" shows a message.
  closeFlow_.closeActive = false;
  if (choice == "keep") {
    closeFlow_.closeApproved = true;
    setup_.window.postClose();
  } else if (choice == "discard") {
    showMessage("Company is opening",
                "Wait for your company to open before discarding receipt tabs.");
  }
}

jsonValue bridgeRouter::updatesInstall(requestState& request) {
  return answerOnWindowThread(request, [this] { return installOnCloseRequested(); });
}

jsonValue bridgeRouter::installOnCloseRequested() {
  bool ready = flags_.interfaceReady && setup_.services.updater &&
               setup_.services.updater->stage() == "ready";
  if (!ready) return failAnswer(noUpdateMessage);
  if (closeFlow_.closeActive || closeFlow_.closePromptOpen)
    return failAnswer("Another close request is already active.");
  // closeRequested does not set closeActive itself, and closeResultReported refuses a report while
  // it is false.
  closeFlow_.closeActive = true;
  installOnClose_ = true;
  closeRequested("keep");
  return okAnswer({{"preparing", true}});
}

jsonValue bridgeRouter::closeResult(requestState& request) {
  return answerOnWindowThread(request, [this, token = bodyText(request.call.body, "token"),
                                        error = bodyText(request.call.body, "error")] {
    return closeResultReported(token, error);
  });
}

jsonValue bridgeRouter::closeResultReported(const std::string& token, const std::string& error) {
  // closeToken_ is empty between closes, so without the first test a report lacking a token would
  // match it.
  if (token.empty() || token != closeToken_ || !closeFlow_.closeActive)
    return failAnswer("This close request is no longer active.");
  closeToken_.clear();
  // Cleared before the error check, so a failed preparation does not turn the next ordinary close
  // into an install.
  bool install = std::exchange(installOnClose_, false);
  closeFlow_.closeActive = false;

  if (!error.empty()) {
    setup_.window.evaluate({std::string(unlockScript)});
    showMessage("POS remains open", error);
    return failAnswer(error);
  }
  if (install) {
    // Raised again for the hand-off, so another install request is refused until installFinished
    // runs.
    closeFlow_.closeActive = true;
    auto started = tasks_.start([this](std::stop_token) {
      result<bool> handedOff = false;
      if (setup_.services.updater) handedOff = setup_.services.updater->startPendingUpdate();
      setup_.window.dispatch([this, handedOff] { installFinished(handedOff); });
    });
    if (!started) {
      // Already on the window thread here, so it is called directly instead of being dispatched.
      installFinished(fail(started.error()));
      return failAnswer(started.error().text);
    }
    return okAnswer({{"installing", true}});
  }
  closeFlow_.closeApproved = true;
  setup_.window.postClose();
  return okAnswer({{"closing", true}});
}

void bridgeRouter::installFinished(const result<bool>& started) {
  closeFlow_.closeActive = false;
  // Three outcomes: true closes the window, false means there was nothing to hand off, and an
  // error shows its own text.
  if (started && *started) {
    closeFlow_.closeApproved = true;
    setup_.window.postClose();
    return;
  }
  setup_.window.evaluate({std::string(unlockScript)});
  showMessage("Update could not start", started ? noUpdateMessage : started.error().text);
}

void bridgeRouter::showMessage(const std::string& title, const std::string& text) {
  if (setup_.services.windows) setup_.services.windows->messageForm(title, text, "Return to POS");
}

}  // namespace talvek
