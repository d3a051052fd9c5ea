/*
 * Joins the browser host, the frame and the router: page calls enter through bindBridge, and the
 * router's scripts and window actions leave through the callbacks made by appBridgeWindow.
 */
#include "bridge/bridge_install.h"

#include <utility>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "browser/browser_binding.h"

namespace talvek {

bridgeWindow appBridgeWindow(browserHost& host) {
  windowHandle window = host.window();
  bridgeWindow bridge;
  bridge.dispatch = [](std::function<void()> task) {
    // Looked up for each task, because the queue can be withdrawn while request tasks still run.
    if (auto queue = publishedAppUIQueue()) queue->dispatch(std::move(task));
  };
  // Holds the host by reference, so the host must outlive the returned bridge.
  bridge.evaluate = [&host](const std::vector<std::string>& scripts) {
    host.evaluateEach(scripts);
  };
  bridge.deliver = [&host](const std::string& script) { host.evaluateUnguarded(script); };
  bridge.postClose = [window] { postAppWindowClose(window); };
  bridge.windowRequest = [window](const nlohmann::json& body) {
    return appWindowRequest(window, body);
  };
  bridge.maximized = [window] { return appWindowMaximized(window); };
  return bridge;
}

status bindBridge(browserHost& host, bridgeRouter& router) {
  auto bound = bindPosSend(host, [&router](posSendCall call) {
    (void)router.request(
        {std::move(call.id), std::move(call.path), jsonValue(std::move(call.body)), true});
  });
  // On failure the close handler stays as it was.
  if (!bound) return bound;
  appClose().appCloseHandler = [&router](windowHandle, const std::string& choice) {
    router.closeRequested(choice);
  };
  return {};
}

}  // namespace talvek
