#include "launcher/desktop_accounts.h"

#include <utility>

#include "app_window/app_ui_queue.h"
#include "desktop/desktop_dialogs.h"
#include "launcher/message.h"
#include "native/native_accounts.h"
#include "native/native_login.h"
#include "native/native_owner_window.h"
#include "native/native_popup_motion.h"

namespace talvek {
namespace {

windowHandle applicationWindow() {
  auto queue = publishedAppUIQueue();
  return queue ? queue->window() : nullptr;
}

}  // namespace

nativeAccountKit desktopAccountKit() {
  return {nativeForm, nativeSignInForm, nativeModalOwner, nativeWindowExists, saveDialog, message};
}

void desktopAccountWindows::signIn(const std::string& previousUsername) {
  nativeSignInAs(desktopAccountKit(), applicationWindow(), engine_, previousUsername);
}

void desktopAccountWindows::accountAction(const std::string& action, const std::string& userID) {
  nativeAccountAction(desktopAccountKit(), applicationWindow(), engine_, action, userID);
}

}  // namespace talvek
