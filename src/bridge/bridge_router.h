#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <stop_token>
#include <string>
#include <string_view>

#include "app_window/app_close.h"
#include "base/error.h"
#include "base/json_record.h"
#include "bridge/bridge_interfaces.h"
#include "bridge/bridge_tasks.h"
#include "bridge/interface_status.h"
#include "bridge/pending_answers.h"

namespace talvek {

// One posSend call.
struct bridgeRequest {
  std::string id;
  std::string path;
  jsonValue body;
  // Whether the call came from the packaged interface document in the window's top
  // frame; calls from anywhere else are refused.
  bool fromInterface = false;
};

// What the router is made with.
struct bridgeSetup {
  std::filesystem::path workspace;
  engineCall engine;
  bridgeWindow window;
  bridgeServices services;
};

// The router behind posSend: serves the desktop actions, forwards every other path to the
// engine, answers through window.__posFinish, and runs the close flow in which the
// interface keeps or discards its unfinished receipts.
//
// Each request runs on a background task of its own; work that needs the window runs as
// a task of the window's queue while the request task waits for its answer. The router
// must outlive the window thread's draining of that queue. Destroying it stops waiting
// for the window and waits for the request tasks, so the engine must have been stopped
// (which ends calls in progress) before.
class bridgeRouter {
 public:
  // closeState is the frame's close-flow state (appClose() in the application).
  bridgeRouter(bridgeFlags& flags, appCloseState& closeState, bridgeSetup setup);
  bridgeRouter(const bridgeRouter&) = delete;
  bridgeRouter& operator=(const bridgeRouter&) = delete;

  // posSend: takes the request and returns at once (the page's promise is then
  // fulfilled); the answer follows through __posFinish. A call from outside the
  // interface is refused with an error, which rejects the page's promise; so is a request
  // no task could be started for, whose error is also delivered as its answer.
  status request(bridgeRequest call);

  // The close handler (appCloseHandler): asks the interface to prepare its receipts with the choice
  // ("keep" or "discard"), or, before the interface is ready, closes at once ("keep")
  // or keeps the window open. Window thread, with closeActive set.
  void closeRequested(const std::string& choice);

 private:
  struct requestState {
    bridgeRequest call;
    std::stop_token stop;
    bool ownsAccountPopup = false;
    std::uint64_t arrival = 0;  // the request's place in the order the page sent them
  };
  using action = jsonValue (bridgeRouter::*)(requestState&);
  struct actionEntry {
    std::string_view path;
    action serve;
  };
  static const actionEntry actions[];

  void handle(requestState& request);
  jsonValue answerFor(requestState& request);
  // Hands the answer to the window thread (see pendingAnswers).
  void deliver(const std::string& id, const jsonValue& answer);
  // Window thread: runs the waiting answers in the page.
  void runAnswers();
  // Runs work on the window thread and waits for its value; an error when the window
  // went away first.
  template <class T>
  result<T> onWindowThread(const requestState& request, std::function<T()> work);
  // The same for work that makes the answer itself.
  jsonValue answerOnWindowThread(const requestState& request, std::function<jsonValue()> work);

  jsonValue saveFile(requestState& request);
  jsonValue chooseLogo(requestState& request);
  jsonValue listPrinters(requestState& request);
  jsonValue openWorkspace(requestState& request);
  jsonValue openSignIn(requestState& request);
  jsonValue openAccounts(requestState& request);
  jsonValue onlineReport(requestState& request);
  jsonValue updatesInstall(requestState& request);
  jsonValue desktopInfo(requestState& request);
  jsonValue applyTheme(requestState& request);
  jsonValue windowAction(requestState& request);
  jsonValue externalLink(requestState& request);
  jsonValue hardwareJob(requestState& request);
  jsonValue interfaceStatus(requestState& request);
  jsonValue closeResult(requestState& request);

  jsonValue accountWindow(requestState& request, std::function<void()> show);
  // Window thread parts of the close flow.
  jsonValue installOnCloseRequested();
  jsonValue closeResultReported(const std::string& token, const std::string& error);
  void installFinished(const result<bool>& started);
  // A native form with the one button "Return to POS".
  void showMessage(const std::string& title, const std::string& text);

  bridgeFlags& flags_;
  appCloseState& closeFlow_;
  bridgeSetup setup_;
  interfaceStatusRecord statusRecord_;
  // Window thread only.
  std::uint64_t arrivals_ = 0;
  std::uint64_t closeSequence_ = 0;
  std::string closeToken_;
  bool installOnClose_ = false;
  pendingAnswers answers_;
  // Last member: destroyed first, so the tasks end before what they use.
  bridgeTasks tasks_;
};

template <class T>
result<T> bridgeRouter::onWindowThread(const requestState& request, std::function<T()> work) {
  auto slot = std::make_shared<answerSlot<result<T>>>();
  setup_.window.dispatch([slot, work = std::move(work)] {
    try {
      slot->put(work());
    } catch (const std::exception& e) {
      slot->put(fail(e.what()));
    }
  });
  auto value = slot->take(request.stop);
  if (!value) return fail("The window has closed.");
  return std::move(*value);
}

}  // namespace talvek
