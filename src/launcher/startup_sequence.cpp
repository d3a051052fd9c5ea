/*
 * Runs the desktop session from the platform check to shutdown. The workspace is settled first,
 * because the lock name, the engine, the browser profile and the stage record all depend on it.
 * The browser then starts while the engine opens the workspace, and the window follows once the
 * engine has answered. The window part leaves its router and poller in an object of the caller and
 * pushes its undo work onto the caller's cleanup stack, so that shutdown can still use them after
 * the message loop.
 */
#include "launcher/startup_sequence.h"

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "app_window/frame.h"
#include "base/background_task.h"
#include "bridge/bridge_install.h"
#include "bridge/bridge_router.h"
#include "bridge/bridge_scripts.h"
#include "browser/browser_access.h"
#include "browser/browser_binding.h"
#include "browser/browser_environment.h"
#include "browser/browser_host.h"
#include "engine/engine_channel.h"
#include "launcher/cleanups.h"
#include "launcher/company_import.h"
#include "launcher/interface_watchdog.h"
#include "launcher/message.h"
#include "launcher/native_workspace.h"
#include "launcher/startup_engine.h"
#include "launcher/startup_requirements.h"
#include "launcher/startup_stage.h"
#include "launcher/startup_window.h"
#include "launcher/workspace.h"
#include "native/startup_splash.h"
#include "online/online_poller.h"
#include "package/interface_document.h"
#include "platform/atomic_file.h"
#include "platform/browser_runtime.h"
#include "platform/instance_lock.h"
#include "platform/path_text.h"
#include "platform/startup_capabilities.h"

namespace talvek {
namespace {

// The workspace folder of this run, or nothing when the launcher ends (after a message,
// or silently when the user cancelled the chooser).
std::optional<std::filesystem::path> openWorkspace(const std::filesystem::path& installRoot,
                                                   const launchOptions& options) {
  // Stays empty unless the chooser ran; resolveWorkspace then falls back to options.data and after
  // that to the active company.
  std::string imported;
  if (options.chooseWorkspace) {
    // The chooser waits for the user, who must see it whole: the splash stands above
    // every window.
    closeStartupSplash();
    auto chosen = chooseExistingWorkspace();
    if (chosen.empty()) return std::nullopt;
    // The folder the import reports, not the one the user chose, is what resolveWorkspace
    // receives.
    auto reported = importCompany(commercialEngineCommand(
        installRoot, {"--internal-import-company", platform::utf8FromPath(chosen)}));
    if (!reported) {
      message(appTitle, reported.error().text);
      return std::nullopt;
    }
    imported = *reported;
  }
  auto workspace = resolveWorkspace(imported, options.data);
  if (!workspace) {
    message(appTitle, workspace.error().text);
    return std::nullopt;
  }
  return *workspace;
}

// Writes the interface document to pos-app.html in the window profile and returns the
// file's path.
result<std::filesystem::path> cacheInterface(const std::filesystem::path& profile,
                                             const std::string& document) {
  // The profile folder has to exist first, because the document is written inside it.
  if (auto made = platform::createPrivateFolder(profile); !made) return fail(made.error());
  auto cached = profile / "pos-app.html";
  if (auto written = platform::replaceFileAtomically(cached, document); !written)
    return fail(written.error());
  return cached;
}

// The browser as started while the engine opens the workspace (steps 22 and 23 of the
// window part, run early; their failures are reported in their place).
struct earlyBrowser {
  status runtimePresent;
  status environment;
  // Starts as a failure, so that a skipped browser start leaves an error to read and not an empty
  // pointer.
  result<std::unique_ptr<browserHost>> host = fail("The browser was not started.");
};

// Each step runs only if the one before it succeeded. Nothing is shown here: the results travel to
// runAppWindow, so when both the engine and the browser fail, the user is told of the engine.
earlyBrowser startBrowserEarly(const std::filesystem::path& installRoot,
                               const std::filesystem::path& workspace) {
  earlyBrowser browser;
  std::filesystem::path runtime = platform::selectedBrowserFolder(installRoot);
  browser.runtimePresent = platform::browserRuntimePresent(runtime);
  if (browser.runtimePresent) browser.environment = setCommercialBrowserEnvironment(runtime);
  if (browser.runtimePresent && browser.environment) {
    browserWindowOptions options;
    // The same folder as runAppWindow gives to openWindow, so the early start and the window share
    // one profile.
    options.userDataFolder = workspace / "window-profile";
    browser.host = startBrowserHost(options);
  }
  return browser;
}

// Asks the engine whether it opened the workspace while the browser, started before,
// goes on starting on this thread.
status engineOpenedWorkspaceMeanwhile(engine& shopEngine) {
  // The worker writes this through a reference. The join below ends the worker before the value is
  // read and before these locals go away.
  status opened;
  std::promise<void> answered;
  std::future<void> done = answered.get_future();
  std::thread health;
  auto started = startThread(health, [&] {
    opened = engineOpenedWorkspace(shopEngine);
    // The future must be ready before the wake. The other way round, the serving loop could wake,
    // find the answer still missing and go back to waiting.
    answered.set_value();
    wakeBrowserWork();
  });
  // Without a thread the engine is asked right here, and the browser is not served until it has
  // answered.
  if (!started) return engineOpenedWorkspace(shopEngine);
  serveBrowserUntil(done);
  // The answer is set before the worker's last call, so the worker may still be running when the
  // serving loop returns.
  health.join();
  return opened;
}

// What the window part of the start-up creates that must outlive it: the bridge router
// lives until the engine has stopped, the poller until shutdown.
struct desktopRun {
  // Both start empty: start-up can end before the router is built, and the poller is made only
  // when there are online services.
  std::optional<bridgeRouter> router;
  std::optional<onlinePoller> poller;
};

// The application window from its creation to the end of its message loop. False when
// start-up ended before the loop ran.
bool runAppWindow(desktopSession& session, const bridgeServices& services,
                  const platform::startupCapabilities& computer, earlyBrowser& browser,
                  cleanupStack& cleanups, desktopRun& run) {
  const std::filesystem::path& installRoot = session.installRoot;
  const std::filesystem::path& workspace = session.workspace;
  windowSize size = initialWindowSize(primaryWorkArea());
  writeStartupStage(workspace, creatingWindowStage);

  std::filesystem::path runtime = platform::selectedBrowserFolder(installRoot);
  if (!browser.runtimePresent) {
    message(appTitle, browser.runtimePresent.error().text);
    return false;
  }
  if (!browser.environment) {
    message(appTitle, browser.environment.error().text);
    return false;
  }
  // Skipped below Windows 10 and where no Windows version is known. A refusal ends start-up before
  // any window has been created.
  if (computer.windowsVersion && computer.windowsVersion->major >= 10) {
    if (auto granted = ensureBrowserSandboxAccess(runtime); !granted) {
      message(appTitle,
              "The browser needs read access to its installation folder. Extract the complete "
              "application into a folder you own, then reopen it.\n\n" +
                  granted.error().text);
      return false;
    }
  }

  browserWindowOptions window;
  window.userDataFolder = workspace / "window-profile";
  window.title = appTitle;
  window.width = size.width;
  window.height = size.height;
  // The hook holds its own copy of size and so does not depend on this function's locals.
  window.creationHook = [size](windowHandle created) {
    installAppFrame(created);
    startAppWindow(created, size.width, size.height);
  };
  // A browser that failed to start has no host to call; its error takes the same path to the user
  // as a failed openWindow.
  status created = browser.host ? (*browser.host)->openWindow(window) : fail(browser.host.error());
  if (!created) {
    message(appTitle, browserHostFailureText(created.error()));
    return false;
  }
  // Shared, because the cleanup pushed next needs the host after this function has returned.
  std::shared_ptr<browserHost> host = std::move(*browser.host);
  cleanups.push([host] { host->destroy(); });
  writeStartupStage(workspace, windowCreatedStage);
  host->setMinimumSize(minimumWindowWidth, minimumWindowHeight);

  // From here on, callers that look up the published queue can reach the window; the cleanup
  // withdraws it again.
  auto queue = std::make_shared<appUIQueue>(host->window());
  publishAppUIQueue(queue);
  cleanups.push([] { publishAppUIQueue(nullptr); });

  engine& shopEngine = session.shopEngine;
  run.router.emplace(session.flags, appClose(),
                     bridgeSetup{workspace,
                                 [&shopEngine](std::string_view path, const jsonValue& body) {
                                   return shopEngine.call(path, body);
                                 },
                                 appBridgeWindow(*host), services});
  status bound = bindBridge(*host, *run.router);
  cleanups.push([] { appClose().appCloseHandler = nullptr; });
  // The steps are chained: after the first failure the remaining scripts are skipped, and that
  // first error is the one shown.
  if (bound) bound = host->addInitScript(std::string(desktopInitScript));
  if (bound) bound = host->addInitScript(std::string(answerInitScript));
  if (!bound) {
    message(appTitle, bound.error().text);
    return false;
  }
  auto document = packagedDocument(installRoot);
  if (!document) {
    message(appTitle, document.error().text);
    return false;
  }
  // Like the two scripts above, this one has to be added before navigate, or the page would load
  // without it.
  if (auto added = host->addInitScript(std::string(interfaceStatusInitScript)); !added) {
    message(appTitle, added.error().text);
    return false;
  }

  windowHandle handle = host->window();
  // ready refers into the session's flags, which live in runDesktopStartup and outlast the
  // watchdog's use here. The queue is shared, so a late expiry still finds it alive.
  auto watchdog = std::make_shared<interfaceWatchdog>([&ready = session.flags.interfaceReady, queue,
                                                       handle] {
    interfaceWatchdogExpired(
        ready, {[queue](std::function<void()> task) { queue->dispatch(std::move(task)); }, message,
                [handle] {
                  // Approval is set before the close is posted, so it is in place when the window
                  // handles the message.
                  appClose().closeApproved = true;
                  postAppWindowClose(handle);
                }});
  });
  // Armed before the document is written and opened, so the time both take counts towards the
  // wait.
  if (auto armed = watchdog->arm(); !armed) {
    message(appTitle, armed.error().text);
    return false;
  }
  cleanups.push([watchdog] { watchdog->stop(); });

  auto cached = cacheInterface(workspace / "window-profile", *document);
  if (!cached) {
    message(appTitle, "Could not cache the POS interface: " + cached.error().text);
    return false;
  }
  if (auto opened = host->navigate(fileURL(platform::utf8FromPath(*cached))); !opened) {
    message(appTitle, opened.error().text);
    return false;
  }
  writeStartupStage(workspace, interfaceOpenedStage);

  // Polling begins after the page has been opened. A poller that cannot start is ignored, and the
  // application runs on without it.
  if (onlineActions* online = services.online) {
    run.poller.emplace([online](bool withUpdates) { online->check(withUpdates, false); });
    (void)run.poller->start();
  }
  // Returns when the message loop ends. The true that follows tells the caller to shut down in
  // order and not to kill the engine.
  host->run();
  return true;
}

}  // namespace

int runDesktopStartup(const std::filesystem::path& installRoot, const launchOptions& options,
                      const desktopParts& parts) {
  // Read once and handed on, since runAppWindow needs the same Windows version for its browser
  // access step.
  auto computer = platform::runningStartupCapabilities();
  if (auto notice = checkStartupPlatform(computer); !notice.title.empty()) {
    message(notice.title, notice.text);
    return 0;
  }
  auto workspace = openWorkspace(installRoot, options);
  if (!workspace) return 0;
  writeStartupStage(*workspace, openingWorkspaceStage);

  // Without a lock (the system could not make one) this launcher goes on unguarded.
  std::string lockName = workspaceMutex(platform::utf8FromPath(*workspace));
  // Declared at this level so that the workspace stays held until the function returns, shutdown
  // included. Only a lock held by another launcher ends the start here; that launcher's window is
  // asked to come forward.
  std::optional<platform::instanceLock> lock;
  if (auto acquired = platform::instanceLock::acquire(lockName)) lock = std::move(*acquired);
  if (lock && lock->current() == platform::instanceLock::state::heldByAnother) {
    platform::focusLockHolder(lockName, appTitle);
    return 0;
  }

  // Comes after the lock check, so a launcher that finds the workspace taken leaves without
  // starting an engine.
  auto started = startEngine(installRoot, *workspace);
  if (!started) {
    message(appTitle, "Could not start the local engine: " + started.error().text);
    return 0;
  }
  std::unique_ptr<engine> shopEngine = std::move(*started);
  writeStartupStage(*workspace, loadingApplicationStage);
  // The browser's processes start while the engine opens the workspace; its window
  // comes only once the engine has answered.
  earlyBrowser browser = startBrowserEarly(installRoot, *workspace);
  if (auto opened = engineOpenedWorkspaceMeanwhile(*shopEngine); !opened) {
    message(appTitle, opened.error().text);
    (void)shopEngine->kill();
    return 0;
  }

  // The order of these declarations counts. The router in run uses the engine and the session's
  // flags, and locals are destroyed in reverse, so run goes before either of them.
  bridgeFlags flags;
  desktopSession session{installRoot, *workspace, *shopEngine, flags};
  desktopRun run;
  cleanupStack cleanups;
  // A copy, because parts is constant and the two optional hooks below receive the services of
  // this run.
  bridgeServices services = parts.services;
  if (parts.engineServices) parts.engineServices(session, services);
  if (parts.startOnline) parts.startOnline(session, services, cleanups);
  if (lock) {
    (void)lock->serveFocusRequests([] {
      // Requests are served before the window exists. Until runAppWindow publishes its queue there
      // is none to find, and the request has no effect.
      if (auto queue = publishedAppUIQueue()) {
        queue->dispatch([window = queue->window()] { bringAppWindowToFront(window); });
      }
    });
  }
  // Start-up ended before the loop ran, so the engine is killed outright and beginDesktopShutdown
  // is not used.
  if (!runAppWindow(session, services, computer, browser, cleanups, run)) {
    (void)shopEngine->kill();
    return 0;
  }
  (void)beginDesktopShutdown(flags.closing, run.poller ? &*run.poller : nullptr, *shopEngine);
  cleanups.runAll();
  // Leaving, the router waits for its request tasks: with the engine stopped, none of
  // them is still waiting for an answer.
  return 0;
}

}  // namespace talvek
