/*
 * Answers the page's requests for desktop work: saving exports, dialogs, account popups,
 * appearance, window actions, online and hardware services, and the page's own status reports. A
 * method whose work depends on an optional service refuses with a readable text when that service
 * is absent, while opening the workspace and recording a status still succeed. Dialogs, popups,
 * appearance and window actions go through onWindowThread or answerOnWindowThread; file writing
 * and the engine call stay on the calling thread. Two flags are shared beyond one request:
 * accountOpening admits one popup at a time, and interfaceReady decides how the close flow
 * behaves.
 */
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "base/answer.h"
#include "base/build_info.h"
#include "bridge/bridge_export.h"
#include "bridge/bridge_router.h"
#include "bridge/interface_status.h"
#include "platform/atomic_file.h"
#include "platform/path_text.h"

namespace talvek {

jsonValue bridgeRouter::saveFile(requestState& request) {
  // Decoded before the dialog opens, so malformed or oversized content is refused without asking
  // the user for a place to save it.
  auto file = readExportRequest(request.call.body);
  if (!file) return failAnswer(file.error().text);
  if (!setup_.services.desktop) return failAnswer("The save dialog is not available.");
  auto shown = onWindowThread<result<std::filesystem::path>>(
      request, [this, name = file->filename] { return setup_.services.desktop->saveDialog(name); });
  // Two results are nested here: the outer one fails when the window thread gave no answer, the
  // inner one when the dialog itself failed. Both must be checked before the path is read.
  if (!shown) return failAnswer(shown.error().text);
  if (!*shown) return failAnswer(shown->error().text);
  const std::filesystem::path& chosen = **shown;
  // An empty path means the user cancelled, which is a successful answer and not an error; nothing
  // is written.
  if (chosen.empty()) return okAnswer({{"cancelled", true}});
  // Written here rather than on the window thread, which a large export would hold up.
  if (auto written = platform::replaceFileAtomically(chosen, file->bytes); !written)
    return failAnswer(written.error().text);
  return okAnswer({{"saved", true}, {"path", platform::utf8FromPath(chosen)}});
}

jsonValue bridgeRouter::chooseLogo(requestState& request) {
  if (!setup_.services.desktop) return failAnswer("The logo chooser is not available.");
  return answerOnWindowThread(request, [this] {
    auto logo = setup_.services.desktop->logoDialog();
    return logo ? okAnswer(std::move(*logo)) : failAnswer(logo.error().text);
  });
}

jsonValue bridgeRouter::listPrinters(requestState&) {
  if (!setup_.services.desktop) return failAnswer("The printer list is not available.");
  // Unlike the two dialogs, this runs on the calling thread.
  auto names = setup_.services.desktop->printerNames();
  if (!names) return failAnswer(names.error().text);
  return okAnswer(*names);
}

jsonValue bridgeRouter::openWorkspace(requestState&) {
  // The answer does not depend on whether the file manager could be started.
  if (setup_.services.desktop) (void)setup_.services.desktop->openFolder(setup_.workspace);
  return okAnswer({{"opened", true}});
}

jsonValue bridgeRouter::openSignIn(requestState& request) {
  if (!setup_.services.accounts) return failAnswer("The sign-in window is not available.");
  std::string previous = bodyText(request.call.body, "previous_username");
  return accountWindow(request, [this, previous] { setup_.services.accounts->signIn(previous); });
}

jsonValue bridgeRouter::openAccounts(requestState& request) {
  if (!setup_.services.accounts) return failAnswer("The staff window is not available.");
  std::string action = bodyText(request.call.body, "action");
  std::string userID = bodyText(request.call.body, "user_id");
  return accountWindow(
      request, [this, action, userID] { setup_.services.accounts->accountAction(action, userID); });
}

jsonValue bridgeRouter::accountWindow(requestState& request, std::function<void()> show) {
  // exchange sets the flag and returns its former value in one step, so of two requests arriving
  // together one sees false and goes on while the other is refused.
  if (flags_.accountOpening.exchange(true)) return failAnswer("The account popup is already open.");
  // Marked after the flag was won, so a refused request does not claim a popup that another
  // request holds.
  request.ownsAccountPopup = true;
  auto shown = onWindowThread<bool>(request, [this, body = request.call.body, show] {
    // The appearance sent with the request is applied before show(), so it is in place when the
    // popup opens.
    if (setup_.services.windows) setup_.services.windows->applyAppearance(body);
    show();
    return true;
  });
  if (!shown) return failAnswer(shown.error().text);
  // The answer is the engine's sign-in state, asked for after the window task has returned.
  return setup_.engine("auth-state", nullptr);
}

jsonValue bridgeRouter::onlineReport(requestState& request) {
  const std::string& path = request.call.path;
  // "online-state" reads the state alone. "updates-check" first calls check(true, true), and
  // another path routed here calls check(false, false).
  bool check = path != "online-state";
  if (!setup_.services.online) return failAnswer("Online services are not available.");
  // "updates-check" adds the update check, asked for by the user.
  if (check) setup_.services.online->check(path == "updates-check", path == "updates-check");
  return okAnswer(setup_.services.online->state());
}

jsonValue bridgeRouter::desktopInfo(requestState&) {
  return okAnswer({{"version", version},
                   {"product", productCode},
                   {"data_folder", platform::utf8FromPath(setup_.workspace)},
                   {"native", true},
                   {"release_identity", releaseIdentity}});
}

jsonValue bridgeRouter::applyTheme(requestState& request) {
  if (!setup_.services.windows) return failAnswer("The native appearance is not available.");
  return answerOnWindowThread(request, [this, body = request.call.body] {
    setup_.services.windows->applyAppearance(body);
    return okAnswer(jsonValue::object());
  });
}

jsonValue bridgeRouter::windowAction(requestState& request) {
  if (!setup_.window.windowRequest || !setup_.window.maximized)
    return failAnswer("Window actions are not available.");
  // A body that is not an object, such as null, becomes {}, so windowRequest can look up keys
  // without a type error.
  nlohmann::json body =
      request.call.body.is_object() ? nlohmann::json(request.call.body) : nlohmann::json::object();
  return answerOnWindowThread(request, [this, body] {
    if (!setup_.window.windowRequest(body)) return failAnswer("Unknown window action.");
    // Read after windowRequest has returned, so the answer describes the window after the action.
    return okAnswer({{"maximized", setup_.window.maximized()}});
  });
}

jsonValue bridgeRouter::externalLink(requestState& request) {
  if (!setup_.services.desktop) return failAnswer("Links are not available.");
  // Stays empty without online services. Otherwise the address is passed as a function and is
  // looked up when that function is called, not here.
  supportLink supportURL;
  if (onlineActions* online = setup_.services.online)
    supportURL = [online] { return online->supportURL(); };
  return setup_.services.desktop->externalLink(request.call.path, supportURL);
}

jsonValue bridgeRouter::hardwareJob(requestState& request) {
  if (!setup_.services.hardware) return failAnswer("Hardware jobs are not available.");
  return setup_.services.hardware->run(request.call.body);
}

jsonValue bridgeRouter::interfaceStatus(requestState& request) {
  if (setup_.services.windows) setup_.services.windows->closeStartupSplash();
  if (request.call.path == "desktop-ui-ready") {
    // From here on closeRequested asks the page to prepare before closing, and updatesInstall can
    // be accepted.
    flags_.interfaceReady = true;
    if (setup_.services.updater) setup_.services.updater->writeUpdateReady();
  }
  // The record is diagnostic; a failed write does not change the answer.
  (void)statusRecord_.write(request.arrival, request.call.path, request.call.body);
  return okAnswer({{"recorded", true}});
}

}  // namespace talvek
