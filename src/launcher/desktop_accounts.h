#pragma once

#include <string>
#include <utility>

#include "engine/engine_call.h"
#include "native/desktop_windows.h"
#include "native/native_account_kit.h"

namespace talvek {

// The real forms (shown with host), owner disabling, window check, save dialog and
// message box for the native sign-in and staff flows.
nativeAccountKit desktopAccountKit(nativeFormHost& host);

// The sign-in and staff windows: the native flows over the application window (the
// window of the published UI queue), asking engine, with the forms of host.
class desktopAccountWindows final : public accountWindows {
 public:
  desktopAccountWindows(engineCall engine, nativeFormHost& forms)
      : engine_(std::move(engine)), forms_(forms) {}

  void signIn(const std::string& previousUsername) override;
  void accountAction(const std::string& action, const std::string& userID) override;

 private:
  engineCall engine_;
  nativeFormHost& forms_;
};

}  // namespace talvek
