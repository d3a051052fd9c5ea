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
#include "desktop/desktop_services.h"
#include "engine/engine_call.h"
#include "native/desktop_windows.h"
#include "online/online_actions.h"
#include "peripherals/hardware_jobs.h"
#include "updater/updater_control.h"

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
  // Runs the scripts in the page in turn, without waiting for them; one that throws does
  // not keep the ones after it from running.
  std::function<void(const std::vector<std::string>& scripts)> evaluate;
  // Runs an answer script (finishScript), which cannot throw, in the page.
  std::function<void(const std::string& script)> deliver;
  // Asks the window to close, as the user's close button does (the frame decides).
  std::function<void()> postClose;
  // Carries out a "desktop-window" body; false when the action or gesture is refused.
  std::function<bool(const nlohmann::json& body)> windowRequest;
  // Whether the window is maximised now.
  std::function<bool()> maximized;
};

// The subsystems behind the bridge's desktop actions, each through the interface its
// own subsystem defines and implements; the launcher connects them. While one is null
// its actions answer `ok` false and say so. They outlive the router.
struct bridgeServices {
  desktopServices* desktop = nullptr;
  desktopWindows* windows = nullptr;
  accountWindows* accounts = nullptr;
  hardwareJobs* hardware = nullptr;
  onlineActions* online = nullptr;
  updaterControl* updater = nullptr;
};

}  // namespace talvek
