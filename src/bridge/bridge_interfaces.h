#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_record.h"
#include "desktop/folder_window.h"
#include "engine/engine_call.h"

namespace talvek {

// What the bridge router works with. The start-up sequence fills these from the window,
// the engine and the desktop subsystems.

// Flags shared between the window thread, the bridge's tasks and the start-up sequence.
struct bridgeFlags {
  std::atomic<bool> closing{false};         // the window has closed: nothing is delivered
  std::atomic<bool> interfaceReady{false};  // the interface reported "desktop-ui-ready"
  std::atomic<bool> accountOpening{false};  // a native sign-in or staff window is open
};

// The application window. All but dispatch are called on the window thread.
struct bridgeWindow {
  // Queues a task for the window thread (the window's appUIQueue). Any thread.
  std::function<void(std::function<void()>)> dispatch;
  // Runs a script in the page, without waiting for it.
  std::function<void(const std::string& script)> evaluate;
  // Asks the window to close, as the user's close button does (the frame decides).
  std::function<void()> postClose;
  // Carries out a "desktop-window" body; false when the action or gesture is refused.
  std::function<bool(const nlohmann::json& body)> windowRequest;
  // Whether the window is maximised now.
  std::function<bool()> maximized;
};

// The desktop services behind the actions. Each is filled by the subsystem that provides
// it; while one is empty its actions answer `ok` false and say so. "Window thread"
// services are only called there.
struct bridgeServices {
  // Window thread: the logo chooser: {"name","uri"} or {"cancelled":true}, or an error.
  std::function<result<jsonValue>()> logoDialog;
  // Window thread: the save dialog with a suggested name; the chosen path, empty when
  // nothing was chosen, or an error when no dialog could be shown.
  std::function<result<std::filesystem::path>(const std::string& suggestedName)> saveDialog;
  // The installed printers.
  std::function<result<std::vector<std::string>>()> printerNames;
  // Opens a folder in the system's file manager without waiting for it.
  std::function<status(const std::filesystem::path& folder)> openFolder = openFolderWindow;
  // Window thread: applies the appearance the page sent (`theme`, `colors`).
  std::function<void(const jsonValue& appearance)> applyAppearance;
  // Window thread: the native sign-in, offering the previous user name; returns when
  // its windows have closed.
  std::function<void(const std::string& previousUsername)> signIn;
  // Window thread: the staff window for an action on a user; returns when it has closed.
  std::function<void(const std::string& action, const std::string& userID)> accountAction;
  // The online check, with or without the update check, and whether a person asked.
  std::function<void(bool updates, bool manual)> onlineCheck;
  // The online-state report.
  std::function<jsonValue()> onlineState;
  // The updater's stage ("ready" when a verified update waits).
  std::function<std::string()> updaterStage;
  // Hands the pending update to the update helper: true when the helper took it over
  // (the application must then close), false when there was nothing to hand off.
  std::function<result<bool>()> startPendingUpdate;
  // The online client's WhatsApp support link (`supportURL`).
  std::function<std::string()> supportURL;
  // Opens "desktop-support" (with the support link above) or "desktop-website" and
  // returns the bridge answer.
  std::function<jsonValue(std::string_view action, const std::function<std::string()>& supportURL)>
      externalLink;
  // Runs a hardware job and returns the bridge answer.
  std::function<jsonValue(const jsonValue& job)> hardwareRequest;
  // Closes the start-up splash, if any. Any thread.
  std::function<void()> closeStartupSplash;
  // Tells a waiting update helper that the restarted interface is ready.
  std::function<void()> writeUpdateReady;
  // Window thread: a native message form owned by the window with one button; returns
  // when it has closed.
  std::function<void(const std::string& title, const std::string& text, const std::string& button)>
      messageForm;
};

}  // namespace talvek
