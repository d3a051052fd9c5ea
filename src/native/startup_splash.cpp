/*
 * Keeps the current splash in a slot guarded by a mutex, so that any thread can close it. Starting
 * blocks on a promise until the splash thread reports success or failure. That thread fills the
 * slot before it reports success and empties it at its end.
 */
#include "native/startup_splash.h"

#include "native/startup_splash_thread.h"

namespace talvek {
namespace {

std::mutex currentMutex;
std::shared_ptr<startupSplash> current;

}  // namespace

void startupSplash::close() {
  std::call_once(once, [this] {
    if (postClose) postClose();
  });
}

void makeCurrentSplash(std::shared_ptr<startupSplash> splash) {
  std::lock_guard lock(currentMutex);
  current = std::move(splash);
}

void forgetCurrentSplash(const startupSplash* splash) {
  std::lock_guard lock(currentMutex);
  // A splash that ends late must not clear a newer one.
  if (current.get() == splash) current.reset();
}

std::shared_ptr<startupSplash> startStartupSplash(bool dark) {
  auto splash = std::make_shared<startupSplash>();
  std::promise<bool> shown;
  auto reported = shown.get_future();
  startSplashThread(splash, dark, std::move(shown));
  return reported.get() ? splash : nullptr;
}

void closeStartupSplash() {
  std::shared_ptr<startupSplash> taken;
  {
    // Released before close(), so postClose runs without the lock.
    std::lock_guard lock(currentMutex);
    taken.swap(current);
  }
  if (taken) taken->close();
}

void waitStartupSplashEnded(const std::shared_ptr<startupSplash>& splash) {
  if (splash) splash->finished.wait();
}

}  // namespace talvek
