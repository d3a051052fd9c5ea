#include "launcher/desktop_composition.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app_window/app_close.h"
#include "app_window/app_ui_queue.h"
#include "base/scope_exit.h"
#include "desktop/desktop_services.h"
#include "launcher/desktop_accounts.h"
#include "launcher/desktop_parts.h"
#include "launcher/startup_sequence.h"
#include "launcher/update_install.h"
#include "native/desktop_forms.h"
#include "native/desktop_windows.h"
#include "native/native_appearance.h"
#include "native/native_form.h"
#include "native/startup_splash.h"
#include "online/online_client.h"
#include "peripherals/hardware_jobs.h"
#include "updater/update_checker.h"

namespace talvek {
namespace {

// The application window while it exists: the owner of the desktop's dialogs.
windowHandle appWindow() {
  auto queue = publishedAppUIQueue();
  return queue ? queue->window() : nullptr;
}

class nativeDesktopWindows final : public desktopWindows {
 public:
  nativeDesktopWindows(const nativeFormHost& forms, std::string updateCacheBinding)
      : forms_(forms), updateCacheBinding_(std::move(updateCacheBinding)) {}

  void messageForm(const std::string& title, const std::string& text,
                   const std::string& button) override {
    nativeMessageForm(forms_, appWindow(), title, text, button);
  }
  void applyAppearance(const jsonValue& appearance) override {
    applyNativeAppearance(appearance, updateCacheBinding_);
  }
  void closeStartupSplash() override { talvek::closeStartupSplash(); }

 private:
  const nativeFormHost& forms_;
  // The --update-cache folder, as given: where the remembered appearance lives.
  std::string updateCacheBinding_;
};

// The parts that work through the running engine, made once it runs.
struct engineBoundParts {
  std::optional<engineHardwareJobs> hardware;
  std::optional<desktopAccountWindows> accounts;
};

}  // namespace

int runDesktopApplication(const std::filesystem::path& installRoot, const launchOptions& options) {
  // The application window's native forms: what they share while the window runs.
  nativeFormHost forms;
  // The frame's hooks stay process-wide: the window procedure (Win32) and the GTK signal
  // handlers that call them are static callbacks with no context of their own. They
  // reach the forms through the host and are emptied before it goes.
  appFrame().isSignInOwner = [&forms](windowHandle window) { return forms.isSignInOwner(window); };
  appFrame().positionNativeLogin = [&forms](windowHandle window) {
    positionNativeForms(forms, window);
  };
  appFrame().cancelNativeLogin = cancelNativeForms;
  appFrame().confirmAppClose = [&forms](windowHandle window) {
    return confirmAppClose(forms, window);
  };
  scopeExit releaseFrame([] { appFrame() = {}; });

  systemDesktopServices desktop(appWindow);
  nativeDesktopWindows windows(forms, options.updateCache);
  engineBoundParts engineBound;
  // Outlive the start-up and so the router and the poller that use them; the updater is
  // made first so that it is destroyed after the online client that reports to it.
  std::unique_ptr<updateChecker> updater;
  std::shared_ptr<onlineClient> online;
  // The interface's install request and ready report, over the updater.
  std::optional<desktopUpdateInstall> updateInstall;
  desktopParts parts;
  parts.services.desktop = &desktop;
  parts.services.windows = &windows;
  parts.engineServices = [&engineBound, &forms](desktopSession& session, bridgeServices& services) {
    // Each form that opens from now on leaves its diagnostic record in the workspace.
    forms.statusPath = session.workspace / "native-ui-status.json";
    engine& channel = session.shopEngine;
    services.hardware = &engineBound.hardware.emplace(channel);
    services.accounts = &engineBound.accounts.emplace(
        [&channel](std::string_view path, const jsonValue& body) {
          return channel.call(path, body);
        },
        forms);
  };
  parts.startOnline = [&online, &updater, &updateInstall, &options](desktopSession& session,
                                                                    bridgeServices& services,
                                                                    cleanupStack& cleanups) {
    updater = newUpdater(session.installRoot, {.updateCacheBinding = options.updateCache});
    online = newOnline(session.workspace);
    online->attachUpdater(updater.get());
    services.online = online.get();
    services.updater =
        &updateInstall.emplace(*updater, session.installRoot, session.workspace,
                               handoffSettings{.updateCacheBinding = options.updateCache});
    // Ends a check and a download in progress at shutdown instead of waiting for them.
    cleanups.push([&online, &updater] {
      online->stop();
      online->attachUpdater(nullptr);
      updater->stop();
    });
  };
  return runDesktopStartup(installRoot, options, parts);
}

}  // namespace talvek
