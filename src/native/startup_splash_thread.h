#pragma once

// What the shared part of the splash and its thread on each platform have in common.

#include <functional>
#include <future>
#include <memory>
#include <mutex>

#include "native/startup_splash.h"

namespace talvek {

struct startupSplash {
  std::once_flag once;
  // Asks the splash thread to close the window; set before the splash becomes current.
  std::function<void()> postClose;
  std::promise<void> ended;  // kept by the splash thread, set as it ends
  std::shared_future<void> finished = ended.get_future().share();

  // Posts the close request, at most once.
  void close();
};

// The platform's part of startStartupSplash: starts the thread, which reports through
// shown whether the splash is on screen and sets splash.ended as it ends.
void startSplashThread(std::shared_ptr<startupSplash> splash, bool dark, std::promise<bool> shown);

// The splash thread makes its splash the current one once the window exists, and
// clears it as the thread ends unless another has taken its place.
void makeCurrentSplash(std::shared_ptr<startupSplash> splash);
void forgetCurrentSplash(const startupSplash* splash);

}  // namespace talvek
