/*
 * Drives the router through a scripted page, engine and set of desktop services, and compares
 * whole answers. send posts a request and returns its answer, while post leaves the request
 * running so that a test can hold it, overtake it or close the window under it. Most tests walk a
 * table of rows with a fresh id for each request. The test thread acts as the window thread, so
 * callbacks that belong there check it with expectWindowThread.
 */
#include "bridge/bridge_router.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bridge/bridge_fixture.h"
#include "bridge/bridge_scripts.h"
#include "bridge/interface_status.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using bridgeRouterTest = bridgeFixture;

TEST_F(bridgeRouterTest, RefusesCallsFromOutsideTheInterface) {
  auto taken = router().request({"r1", "sales-list", nullptr, false});
  ASSERT_FALSE(taken);
  EXPECT_EQ(taken.error().text, "posSend is only available to the POS interface.");
  EXPECT_TRUE(engine.requests().empty());
  // The refusal is only the returned error: it comes before a task is started, so neither the
  // engine nor the page's queue sees anything.
  EXPECT_EQ(page.queuedTasks(), 0u);
}

TEST_F(bridgeRouterTest, ForwardsEveryOtherPathUnchangedOffTheWindowThread) {
  struct row {
    std::string path;
    const char* body;
    const char* response;  // the engine's
  };
  // None of these paths is in the action table: one differs from "desktop-info" only by case, one
  // has a desktop prefix but no entry, and one is empty. The responses need not be well formed
  // either: {"ok":"yes"} passes through, because the router tests ok only for permission answers.
  const row rows[] = {
      {"sales-list", R"({"b":1,"a":[1,2,{"y":null,"x":"</script>"}]})",
       R"({"ok":true,"result":{"z":1,"a":2},"extra":"kept"})"},
      {"auth-logout", "null", R"({"ok":false,"error":"No session.","code":3})"},
      {"Desktop-Info", R"("text")", R"({"ok":true,"result":"forwarded"})"},
      {"desktop-unknown", "[1,2]", R"({"ok":"yes"})"},
      {"", "7", R"({"ok":false,"error":"Unknown request."})"},
  };
  for (const auto& r : rows) engine.answer(r.path, r.response);
  int n = 0;
  for (const auto& r : rows) {
    std::string id = "f" + std::to_string(n++);
    SCOPED_TRACE(r.path);
    EXPECT_EQ(send(r.path, json(r.body), id), json(r.response));
    auto requests = engine.requests();
    // send has waited for the answer, so the last recorded request belongs to this row.
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.back().path, r.path);
    EXPECT_EQ(requests.back().body, json(r.body));
    // The engine must be called from the request's task; on this thread a slow call would hold up
    // the window.
    EXPECT_NE(requests.back().thread, std::this_thread::get_id());
  }
  EXPECT_EQ(engine.requests().size(), std::size(rows));
  // The page receives the engine's members sorted, in script-safe JSON.
  EXPECT_EQ(page.scripts.front(),
            R"(window.__talvekFinish([["f0",{"extra":"kept","ok":true,"result":{"a":2,"z":1}}]]))");
}

TEST_F(bridgeRouterTest, PermissionRefusalIsTheAnswer) {
  // Counts calls to the three services below. It must stay 0, since the permission check comes
  // before the action is served.
  int served = 0;
  services.printerNames = [&]() -> result<std::vector<std::string>> {
    ++served;
    return std::vector<std::string>{"Till"};
  };
  services.saveDialog = [&](const std::string&) {
    ++served;
    return std::filesystem::path();
  };
  services.logoDialog = [&]() -> result<jsonValue> {
    ++served;
    return jsonValue{{"cancelled", true}};
  };
  struct row {
    const char* path;
    const char* refusal;
  };
  // A refusal is anything but a true ok: besides two plain refusals, the text "true" and an answer
  // with no ok member at all must stop the action and still reach the page as they are.
  const row rows[] = {
      {"desktop-printers", R"({"ok":false,"error":"Sign in first.","needs_login":true})"},
      {"desktop-save", R"({"ok":false,"error":"Only a manager may export."})"},
      {"desktop-logo", R"({"ok":"true","result":{}})"},
      {"desktop-folder", R"({"error":"Sign in first."})"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // Replaces the previous row's refusal, as the permission request has the same path each time.
    engine.answer("auth-authorize", r.refusal);
    EXPECT_EQ(send(r.path, {{"content", "aGk="}}, r.path), json(r.refusal));
    auto requests = engine.requests();
    EXPECT_EQ(requests.back().path, "auth-authorize");
    EXPECT_EQ(requests.back().body, json(std::string(R"({"action":")") + r.path + R"("})"));
  }
  // One engine request for each row: after a refusal the action is not forwarded to the engine
  // either.
  EXPECT_EQ(engine.requests().size(), std::size(rows));
  EXPECT_EQ(served, 0);
  EXPECT_TRUE(openedFolders.empty());
}

TEST_F(bridgeRouterTest, ServesTheActionsThatNeedNoDialog) {
  signedIn();
  std::vector<std::pair<bool, bool>> checks;
  services.printerNames = [] { return result<std::vector<std::string>>({"Kitchen", "Till"}); };
  // Records each check, and onlineState below reports how many there were, so an answer shows
  // whether its check ran before the state was read.
  services.onlineCheck = [&](bool updates, bool manual) { checks.emplace_back(updates, manual); };
  services.onlineState = [&] { return jsonValue{{"product", "POS"}, {"checks", checks.size()}}; };
  services.externalLink = [](std::string_view action, const std::function<std::string()>&) {
    return jsonValue{{"ok", false}, {"error", "Could not open " + std::string(action) + "."}};
  };
  services.hardwareRequest = [](const jsonValue& job) {
    return jsonValue{{"ok", true}, {"result", {{"queued", true}, {"job", job}}}};
  };
  std::vector<nlohmann::json> appearances;
  services.applyAppearance = [&](const jsonValue& appearance) {
    page.expectWindowThread();
    appearances.emplace_back(appearance);
  };

  std::string folder = platform::utf8FromPath(workspace.path());
  struct row {
    const char* path;
    nlohmann::json body;
    nlohmann::json answer;
  };
  // The order of the online rows matters. online-state starts no check and reports 0; online-check
  // adds one and already reports 1; updates-check adds another and reports 2.
  const row rows[] = {
      {"desktop-info",
       nullptr,
       {{"ok", true},
        {"result",
         {{"data_folder", folder},
          {"native", true},
          {"product", "POS"},
          {"release_identity", "TALVEK_POS_VERSION=6.6.0"},
          {"version", "6.6.0"}}}}},
      {"desktop-printers", nullptr, json(R"({"ok":true,"result":["Kitchen","Till"]})")},
      {"desktop-folder", nullptr, json(R"({"ok":true,"result":{"opened":true}})")},
      {"online-state", nullptr, json(R"({"ok":true,"result":{"checks":0,"product":"POS"}})")},
      {"online-check", "ignored", json(R"({"ok":true,"result":{"checks":1,"product":"POS"}})")},
      {"updates-check", nullptr, json(R"({"ok":true,"result":{"checks":2,"product":"POS"}})")},
      {"desktop-support", nullptr,
       json(R"({"ok":false,"error":"Could not open desktop-support."})")},
      {"desktop-website", nullptr,
       json(R"({"ok":false,"error":"Could not open desktop-website."})")},
      {"desktop-hardware", json(R"({"job_id":"j1"})"),
       json(R"({"ok":true,"result":{"job":{"job_id":"j1"},"queued":true}})")},
      {"desktop-theme", json(R"({"theme":"dark"})"), json(R"({"ok":true,"result":{}})")},
      {"desktop-window", json(R"({"action":"maximize"})"),
       json(R"({"ok":true,"result":{"maximized":true}})")},
      {"desktop-window", json(R"({"action":"update-gesture","id":"g1","dx":10001})"),
       json(R"({"ok":false,"error":"Unknown window action."})")},
      {"desktop-window", "not an object", json(R"({"ok":false,"error":"Unknown window action."})")},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.path) + " " + r.body.dump());
    EXPECT_EQ(send(r.path, r.body, "a" + std::to_string(n++)), r.answer);
  }
  // The pairs are (updates, manual): online-check asks for neither, updates-check for both.
  EXPECT_EQ(checks, (std::vector<std::pair<bool, bool>>{{false, false}, {true, true}}));
  EXPECT_EQ(appearances, std::vector<nlohmann::json>{json(R"({"theme":"dark"})")});
  // The last row's body is a text, and the window receives an empty object in its place.
  EXPECT_EQ(page.windowRequests.back(), nlohmann::json::object());
  EXPECT_EQ(openedFolders, std::vector<std::filesystem::path>{workspace.path()});
  for (const auto& request : engine.requests()) {
    EXPECT_EQ(request.path, "auth-authorize");  // the two checked actions, nothing forwarded
  }
}

TEST_F(bridgeRouterTest, SavesExportsThroughTheDialog) {
  signedIn();
  // Read by the dialog callback when it runs, so each row sets the path the dialog returns.
  std::filesystem::path chosen;
  std::vector<std::string> suggested;
  services.saveDialog = [&](const std::string& name) {
    page.expectWindowThread();
    suggested.push_back(name);
    return chosen;
  };
  const auto report = workspace / "report.csv";
  struct row {
    nlohmann::json body;
    std::filesystem::path chosen;  // empty: the dialog is cancelled
    const char* error;             // null: saved or cancelled; "": the write fails
    const char* content;           // of `report` afterwards
  };
  // The rows build on each other, because report keeps its content between them: "hi" becomes
  // "hello", which must then survive the cancelled, failed and refused saves until the last row
  // empties the file. The three refused contents have a character after the padding, lack padding,
  // and have padding in the middle.
  const row rows[] = {
      {{{"filename", "C:\\temp\\report.csv"}, {"content", "aGk="}}, report, nullptr, "hi"},
      {{{"content", "aGVsbG8="}}, report, nullptr, "hello"},  // replaces the file
      {{{"filename", "x.csv"}, {"content", "aGk="}}, {}, nullptr, "hello"},
      {{{"content", "aGk="}}, workspace / "missing" / "x.csv", "", "hello"},
      {{{"content", "aGk=!"}}, report, "Invalid export content.", "hello"},
      {{{"content", "aGk"}}, report, "Invalid export content.", "hello"},
      {{{"content", "aG=k"}}, report, "Invalid export content.", "hello"},
      {"aGk=", report, "Invalid export request.", "hello"},
      {{{"content", 5}, {"filename", true}}, report, nullptr, ""},  // read as empty texts
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.body.dump());
    chosen = r.chosen;
    auto answer = send("desktop-save", r.body, "s" + std::to_string(n++));
    // An empty path from the dialog means that the user cancelled, which counts as success with
    // nothing written.
    if (r.error == nullptr && r.chosen.empty()) {
      EXPECT_EQ(answer, json(R"({"ok":true,"result":{"cancelled":true}})"));
    } else if (r.error == nullptr) {
      EXPECT_EQ(answer,
                (nlohmann::json{
                    {"ok", true},
                    {"result", {{"path", platform::utf8FromPath(r.chosen)}, {"saved", true}}}}));
    } else if (*r.error == 0) {
      // The defaults are the failing values: an answer without ok reads as true, and one without
      // error reads as empty, so a missing member fails the test.
      EXPECT_EQ(answer.value("ok", true), false);
      EXPECT_NE(answer.value("error", ""), "");
    } else {
      EXPECT_EQ(answer, (nlohmann::json{{"ok", false}, {"error", r.error}}));
    }
    EXPECT_EQ(platform::readBytes(report), r.content);
  }
  // The failed save must not create the folder it was pointed at.
  EXPECT_FALSE(std::filesystem::exists(workspace / "missing"));
  // Five names for nine rows: the three bad contents and the body that is not an object are
  // refused before a dialog opens. The suggested name is passed on as sent, folders included, and
  // a missing or non-text filename becomes an empty text.
  EXPECT_EQ(suggested, (std::vector<std::string>{"C:\\temp\\report.csv", "", "x.csv", "", ""}));

  // A dialog that could not be shown is an error, not a cancelled save.
  closeRouter();
  services.saveDialog = [](const std::string&) -> result<std::filesystem::path> {
    return fail("No display is open for the dialog.");
  };
  EXPECT_EQ(send("desktop-save", {{"content", "aGk="}}, "s-no-dialog"),
            json(R"({"ok":false,"error":"No display is open for the dialog."})"));
}

TEST_F(bridgeRouterTest, ActionsWithoutTheirServiceSaySo) {
  // Needed so that the logo, printer and save actions get past the permission check and reach the
  // missing service.
  signedIn();
  services = scriptedServices{};
  struct row {
    const char* path;
    const char* error;
  };
  const row rows[] = {
      {"desktop-logo", "The logo chooser is not available."},
      {"desktop-printers", "The printer list is not available."},
      {"desktop-save", "The save dialog is not available."},
      {"auth-window", "The sign-in window is not available."},
      {"desktop-accounts", "The staff window is not available."},
      {"online-check", "Online services are not available."},
      {"online-state", "Online services are not available."},
      {"updates-check", "Online services are not available."},
      {"updates-install", "No verified update is available to install."},
      {"desktop-theme", "The native appearance is not available."},
      {"desktop-support", "Links are not available."},
      {"desktop-website", "Links are not available."},
      {"desktop-hardware", "Hardware jobs are not available."},
  };
  int n = 0;
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    // The empty content is valid for desktop-save, so that row fails for want of a dialog and not
    // for its body.
    EXPECT_EQ(send(r.path, {{"content", ""}}, "u" + std::to_string(n++)),
              (nlohmann::json{{"ok", false}, {"error", r.error}}));
  }
  // The refused auth-window and desktop-accounts requests must not leave the flag set, or later
  // account windows would be turned away as already open.
  EXPECT_FALSE(flags.accountOpening);
}

TEST_F(bridgeRouterTest, InterfaceReportsAreRecorded) {
  int splashClosed = 0;
  int updateReady = 0;
  services.closeStartupSplash = [&] { ++splashClosed; };
  // The flag has to be set before this callback runs, which the check inside it proves.
  services.writeUpdateReady = [&] {
    EXPECT_TRUE(flags.interfaceReady);
    ++updateReady;
  };
  auto record = [&] { return platform::readBytes(workspace / interfaceStatusFile); };
  const auto recorded = json(R"({"ok":true,"result":{"recorded":true}})");

  EXPECT_EQ(send("desktop-ui-error", {{"message", "x is <undefined>"}}, "ui-error"), recorded);
  // Compared as exact text: the angle brackets are stored as they came, not escaped as they might
  // be for a script.
  EXPECT_EQ(record(), R"({"detail":{"message":"x is <undefined>"},"stage":"desktop-ui-error"})");
  // An error report is recorded and closes the splash, but it does not make the interface ready.
  EXPECT_FALSE(flags.interfaceReady);
  EXPECT_EQ(updateReady, 0);

  EXPECT_EQ(send("desktop-ui-ready", nullptr, "ui-ready"), recorded);
  EXPECT_EQ(record(), R"({"detail":null,"stage":"desktop-ui-ready"})");
  EXPECT_TRUE(flags.interfaceReady);
  EXPECT_EQ(updateReady, 1);
  // Once for the error report and once for the ready report.
  EXPECT_EQ(splashClosed, 2);

  // A record that cannot be written changes nothing in the answer.
  std::filesystem::remove(workspace / interfaceStatusFile);
  // A folder that is not empty now stands where the record belongs, so the file can be neither
  // opened nor replaced. The old record is removed first because a folder cannot be created over a
  // file.
  std::filesystem::create_directories(workspace / interfaceStatusFile / "blocked");
  EXPECT_EQ(send("desktop-ui-ready", {{"again", true}}, "ui-ready-2"), recorded);
}

// Reports run as tasks of their own; one that finishes before an earlier one must not be
// replaced by it.
TEST_F(bridgeRouterTest, TheRecordKeepsTheLatestReportWhenReportsOvertakeEachOther) {
  std::promise<void> entered;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls = 0;
  services.closeStartupSplash = [&] {
    // Only the first report is held; the second passes straight through, as calls is then already
    // 1.
    if (calls++ > 0) return;
    entered.set_value();
    released.wait();
  };
  const auto recorded = json(R"({"ok":true,"result":{"recorded":true}})");

  post("desktop-ui-ready", {{"n", 1}}, "first");
  // Makes sure the first report is inside the callback before the second is sent, so the
  // overtaking does not depend on timing.
  ASSERT_EQ(entered.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
  // Returns with the second report finished while the first is still held, which works only
  // because each request has a task of its own.
  EXPECT_EQ(send("desktop-ui-ready", {{"n", 2}}, "second"), recorded);
  release.set_value();
  EXPECT_EQ(page.answerFor("first"), recorded);
  // The first report finishes last and is still answered as recorded, yet the file keeps n 2, the
  // later one to arrive.
  EXPECT_EQ(platform::readBytes(workspace / interfaceStatusFile),
            R"({"detail":{"n":2},"stage":"desktop-ui-ready"})");
}

TEST_F(bridgeRouterTest, AccountWindowsOpenOneAtATime) {
  engine.answer("auth-state", R"({"ok":true,"result":{"user":{"name":"Ana"}}})");
  std::vector<std::string> shown;
  std::vector<nlohmann::json> appearances;
  services.applyAppearance = [&](const jsonValue& body) { appearances.emplace_back(body); };
  services.accountAction = [&](const std::string& action, const std::string& user) {
    page.expectWindowThread();
    shown.push_back("staff " + action + " " + user);
  };
  services.signIn = [&](const std::string& previous) {
    page.expectWindowThread();
    shown.push_back("sign-in " + previous);
    // Only the first sign-in window sends the nested requests below; without this the later
    // sign-in would repeat them.
    if (shown.size() > 1) return;
    // While this window is open the page asks again; the window thread keeps serving.
    EXPECT_TRUE(flags.accountOpening);
    EXPECT_EQ(send("auth-window", nullptr, "second"),
              json(R"({"ok":false,"error":"The account popup is already open."})"));
    EXPECT_EQ(send("desktop-accounts", nullptr, "third"),
              json(R"({"ok":false,"error":"The account popup is already open."})"));
    // The two refused requests do not own the popup, so finishing them must leave the flag set for
    // the window that is still open.
    EXPECT_TRUE(flags.accountOpening);
  };

  const auto signedInState = json(R"({"ok":true,"result":{"user":{"name":"Ana"}}})");
  EXPECT_EQ(send("auth-window", {{"previous_username", "ana"}, {"theme", "dark"}}, "first"),
            signedInState);
  // Already clear when the answer arrives, because handle resets the flag before it delivers.
  EXPECT_FALSE(flags.accountOpening);
  // A previous_username that is not a text reaches the sign-in window as an empty one.
  EXPECT_EQ(send("auth-window", {{"previous_username", 5}}, "fourth"), signedInState);
  EXPECT_EQ(send("desktop-accounts", {{"action", "edit"}, {"user_id", "u7"}}, "fifth"),
            signedInState);
  EXPECT_FALSE(flags.accountOpening);

  EXPECT_EQ(shown, (std::vector<std::string>{"sign-in ana", "sign-in ", "staff edit u7"}));
  EXPECT_EQ(appearances.front(), json(R"({"previous_username":"ana","theme":"dark"})"));
  // One for each window that opened: the first, fourth and fifth requests. The refused second and
  // third apply no appearance.
  EXPECT_EQ(appearances.size(), 3u);
  // Each window that opened is answered with the engine's auth-state, asked with a null body; the
  // refused requests do not ask. No auth-authorize appears, since account windows need no
  // permission.
  int stateRequests = 0;
  for (const auto& request : engine.requests()) {
    EXPECT_EQ(request.path, "auth-state");
    EXPECT_EQ(request.body, nullptr);
    ++stateRequests;
  }
  EXPECT_EQ(stateRequests, 3);
}

TEST_F(bridgeRouterTest, AnswersAfterTheWindowClosedAreDropped) {
  // When the window closes one answer waits in the window's queue and another request
  // is still with the engine.
  post("quick", nullptr, "queued");
  // The answer stays queued because this thread has not run the queue yet.
  ASSERT_TRUE(page.waitForQueued(1));
  engine.hold("slow");
  post("slow", nullptr, "running");
  // Waits until the engine has the slow request, so that closing is set while the call is in
  // progress.
  ASSERT_TRUE(engine.waitFor("slow"));

  flags.closing = true;
  // Runs the queued runAnswers, which takes the waiting answer but delivers nothing, as closing is
  // set.
  page.runUntil([&] { return page.queuedTasks() == 0; });
  engine.release();
  closeRouter();  // waits for the slow request
  // The slow request's answer is dropped in deliver, before a task is queued. Together the two
  // requests cover both places where closing is checked.
  EXPECT_EQ(page.queuedTasks(), 0u);
  EXPECT_TRUE(page.scripts.empty());
}

}  // namespace
}  // namespace talvek
