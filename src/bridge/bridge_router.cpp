/*
 * Takes a page call through to its answer. request starts a task, handle turns the outcome or an
 * exception into one answer, and deliver collects it for runAnswers, which runs on the window
 * thread. The request's state carries the id, the stop token and the popup ownership from step to
 * step.
 */
#include "bridge/bridge_router.h"

#include <exception>
#include <memory>
#include <utility>

#include "base/answer.h"
#include "bridge/bridge_scripts.h"

namespace talvek {
namespace {

// The actions a signed-in user must be allowed to use ("auth-authorize").
bool needsPermission(std::string_view path) {
  return path == "desktop-logo" || path == "desktop-printers" || path == "desktop-save" ||
         path == "desktop-folder";
}

}  // namespace

const bridgeRouter::actionEntry bridgeRouter::actions[] = {
    {"desktop-logo", &bridgeRouter::chooseLogo},
    {"desktop-printers", &bridgeRouter::listPrinters},
    {"desktop-save", &bridgeRouter::saveFile},
    {"desktop-folder", &bridgeRouter::openWorkspace},
    {"auth-window", &bridgeRouter::openSignIn},
    {"desktop-accounts", &bridgeRouter::openAccounts},
    {"online-check", &bridgeRouter::onlineReport},
    {"online-state", &bridgeRouter::onlineReport},
    {"updates-check", &bridgeRouter::onlineReport},
    {"updates-install", &bridgeRouter::updatesInstall},
    {"desktop-info", &bridgeRouter::desktopInfo},
    {"desktop-theme", &bridgeRouter::applyTheme},
    {"desktop-window", &bridgeRouter::windowAction},
    {"desktop-support", &bridgeRouter::externalLink},
    {"desktop-website", &bridgeRouter::externalLink},
    {"desktop-hardware", &bridgeRouter::hardwareJob},
    {"desktop-ui-ready", &bridgeRouter::interfaceStatus},
    {"desktop-ui-error", &bridgeRouter::interfaceStatus},
    {"desktop-close-result", &bridgeRouter::closeResult},
};

// statusRecord_ reads setup_.workspace because the parameter has been moved from by then; this
// relies on setup_ being declared before statusRecord_.
bridgeRouter::bridgeRouter(bridgeFlags& flags, appCloseState& closeState, bridgeSetup setup)
    : flags_(flags),
      closeFlow_(closeState),
      setup_(std::move(setup)),
      statusRecord_(setup_.workspace) {}

status bridgeRouter::request(bridgeRequest call) {
  if (!call.fromInterface) return fail("posSend is only available to the POS interface.");
  auto state = std::make_shared<requestState>();
  // call is emptied here, so later code takes the id from state.
  state->call = std::move(call);
  // Numbered before the task starts, since tasks may overtake each other.
  state->arrival = ++arrivals_;
  auto started = tasks_.start([this, state](std::stop_token stop) {
    // Lets onWindowThread stop waiting when the router is destroyed.
    state->stop = stop;
    handle(*state);
  });
  // The page still gets an answer when its promise is fulfilled regardless.
  if (!started) deliver(state->call.id, failAnswer(started.error().text));
  return started;
}

void bridgeRouter::handle(requestState& request) {
  jsonValue answer;
  try {
    answer = answerFor(request);
  } catch (const std::exception& e) {
    answer = failAnswer(e.what());
  }
  // Cleared before the answer goes out, so that the page, once it has the answer, can
  // always open the next account window.
  if (request.ownsAccountPopup) flags_.accountOpening = false;
  deliver(request.call.id, answer);
}

jsonValue bridgeRouter::answerFor(requestState& request) {
  const bridgeRequest& call = request.call;
  if (needsPermission(call.path)) {
    jsonValue permission = setup_.engine("auth-authorize", jsonValue{{"action", call.path}});
    // A refusal goes to the page unchanged, with extra members such as needs_login.
    if (!answerOK(permission)) return permission;
  }
  for (const auto& entry : actions) {
    // The match is exact: "Desktop-Info" finds no entry and goes to the engine.
    if (entry.path == call.path) return (this->*entry.serve)(request);
  }
  return setup_.engine(call.path, call.body);
}

void bridgeRouter::deliver(const std::string& id, const jsonValue& answer) {
  if (flags_.closing) return;
  // One runAnswers takes the waiting entries together, so a task is dispatched only when add asks
  // for one.
  if (answers_.add(finishEntry(id, answer))) setup_.window.dispatch([this] { runAnswers(); });
}

void bridgeRouter::runAnswers() {
  auto entries = answers_.take();
  // Checked again, as the window may have closed while the task was queued.
  if (!flags_.closing) setup_.window.deliver(finishScript(entries));
}

jsonValue bridgeRouter::answerOnWindowThread(const requestState& request,
                                             std::function<jsonValue()> work) {
  // Blocks until the window thread has run the work, so it must be called from a request task, not
  // from the window thread.
  auto answer = onWindowThread(request, std::move(work));
  return answer ? std::move(*answer) : failAnswer(answer.error().text);
}

}  // namespace talvek
