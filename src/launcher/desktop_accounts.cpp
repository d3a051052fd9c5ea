/*
 * Connects the native sign-in and staff flows to the real desktop: each call builds a fresh kit
 * over the shared form host and runs the flow over the application window.
 */
#include "launcher/desktop_accounts.h"

#include <utility>

#include "app_window/app_ui_queue.h"
#include "desktop/desktop_dialogs.h"
#include "launcher/message.h"
#include "native/native_accounts.h"
#include "native/native_login.h"

namespace talvek {
namespace {

windowHandle applicationWindow() {
  auto queue = publishedAppUIQueue();
  // Looked up for each flow, so a queue published later is found; without one the owner is null.
  return queue ? queue->window() : nullptr;
}

}  // namespace

nativeAccountKit desktopAccountKit(nativeFormHost& host) {
  nativeAccountKit kit = nativeFormsKit(host);
  kit.saveDialog = saveDialog;
  kit.message = message;
  return kit;
}

void desktopAccountWindows::signIn(const std::string& previousUsername) {
  nativeSignInAs(desktopAccountKit(forms_), applicationWindow(), engine_, previousUsername);
}

void desktopAccountWindows::accountAction(const std::string& action, const std::string& userID) {
  nativeAccountAction(desktopAccountKit(forms_), applicationWindow(), engine_, action, userID);
}

}  // namespace talvek
