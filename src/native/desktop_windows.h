#pragma once

#include <string>

#include "base/json_record.h"

namespace talvek {

// The native windows the interface's desktop actions show or change, besides the
// account windows.
class desktopWindows {
 public:
  virtual ~desktopWindows() = default;

  // Window thread: a native message form owned by the application window with one
  // button; returns when it has closed.
  virtual void messageForm(const std::string& title, const std::string& text,
                           const std::string& button) = 0;
  // Window thread: applies the appearance the page sent (`theme`, `colors`).
  virtual void applyAppearance(const jsonValue& appearance) = 0;
  // Closes the start-up splash, if any. Any thread.
  virtual void closeStartupSplash() = 0;
};

// The sign-in and staff windows. Window thread; each returns when its windows have
// closed.
class accountWindows {
 public:
  virtual ~accountWindows() = default;

  // The native sign-in, offering the previous user name.
  virtual void signIn(const std::string& previousUsername) = 0;
  // The staff window for an action on a user.
  virtual void accountAction(const std::string& action, const std::string& userID) = 0;
};

}  // namespace talvek
