#pragma once

#include <string>
#include <utility>

#include "engine/engine_call.h"
#include "native/desktop_windows.h"
#include "native/native_account_kit.h"

namespace talvek {

// The real forms, owner disabling, window check, save dialog and message box for the
// native sign-in and staff flows.
nativeAccountKit desktopAccountKit();

// The sign-in and staff windows: the native flows over the application window (the
// window of the published UI queue), asking engine.
class desktopAccountWindows final : public accountWindows {
 public:
  explicit desktopAccountWindows(engineCall engine) : engine_(std::move(engine)) {}

  void signIn(const std::string& previousUsername) override;
  void accountAction(const std::string& action, const std::string& userID) override;

 private:
  engineCall engine_;
};

}  // namespace talvek
