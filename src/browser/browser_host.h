#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "app_window/app_window.h"
#include "base/error.h"

namespace talvek {

// What the application window is created with. Developer tools, context menus and zoom
// are always off; reading the clipboard is allowed; the browser takes the keyboard
// focus when the window is activated.
struct browserWindowOptions {
  std::filesystem::path userDataFolder;  // the browser profile: `window-profile` in the workspace
  std::string title;
  int width = 0;
  int height = 0;
  // Runs with the new window after it exists and before it is first shown.
  std::function<void(windowHandle)> creationHook;
  // How long creating the browser may take before creation fails.
  std::chrono::milliseconds creationLimit = std::chrono::seconds(45);
};

// A script function's host side: receives the call's arguments (a JSON array, its own
// to keep: a request body may be hundreds of megabytes) on the window thread and
// returns the value that fulfils the page's promise, or an error, whose text rejects it.
using boundFunction = std::function<result<nlohmann::json>(nlohmann::json arguments)>;

// A top-level window with an embedded browser (WebView2 on Windows, WebKitGTK on
// Linux). It only ever shows the document it was asked to navigate to: navigation to
// any other address and new windows are refused, and bound functions answer only calls
// from that document in the top frame. Every operation runs on the window thread.
class browserHost {
 public:
  virtual ~browserHost() = default;

  // Defines window[name] in every later document as a function returning a promise;
  // its calls reach `function`. A call not settled within 90 seconds is rejected with
  // "The native app took too long to respond.".
  virtual status bind(const std::string& name, boundFunction function) = 0;
  // Runs `script` at the start of every later document, after the scripts added before.
  virtual status addInitScript(const std::string& script) = 0;
  // Opens `url`, which becomes the one document this window may show.
  virtual status navigate(const std::string& url) = 0;
  // Runs `script` in the current document, without waiting for its result.
  void evaluate(const std::string& script) { evaluateEach({script}); }
  // Runs the scripts in the current document in turn, in one pass where the browser
  // allows, without waiting for their results; one that throws does not keep the ones
  // after it from running.
  virtual void evaluateEach(const std::vector<std::string>& scripts) = 0;
  // Runs `script`, which must not throw, as it is: without evaluateEach's guard, which
  // would make WebKitGTK compile a script that it can otherwise run straight away.
  virtual void evaluateUnguarded(const std::string& script) = 0;
  virtual windowHandle window() const = 0;
  virtual void setMinimumSize(int width, int height) = 0;
  // Creates the window around a host from startBrowserHost, with the options' title,
  // size and creation hook, and shows it. Once only.
  virtual status openWindow(const browserWindowOptions& options) = 0;
  // Runs the window's message loop until the window has been destroyed.
  virtual void run() = 0;
  // Destroys the window (nothing when it is already gone).
  virtual void destroy() = 0;
};

// Creates the window and its browser; fails when the browser cannot be created, zoom
// cannot be switched off, or creation takes longer than the limit. Windows: the
// runtime named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER (setCommercialBrowserEnvironment).
result<std::unique_ptr<browserHost>> createBrowserHost(const browserWindowOptions& options);

// The first half of createBrowserHost: the browser without its window, which
// openWindow adds later. WebKitGTK starts the web view and its processes here, so that
// they start while the caller waits for something else (serveBrowserUntil); WebView2
// needs the window and does everything in openWindow.
result<std::unique_ptr<browserHost>> startBrowserHost(const browserWindowOptions& options);

// Waits on the window thread until done is ready, meanwhile running the work of a
// started browser (WebKitGTK: the window thread's GLib main context). The thread that
// makes done ready calls wakeBrowserWork afterwards.
void serveBrowserUntil(std::future<void>& done);
void wakeBrowserWork();

// The message shown when createBrowserHost failed with cause. Windows: the WebView2
// runtime's; Linux: WebKitGTK's, with the cause.
std::string browserHostFailureText(const error& cause);

// The message of a call the host did not settle in time.
inline constexpr const char* bindingTimeoutMessage = "The native app took too long to respond.";

}  // namespace talvek
