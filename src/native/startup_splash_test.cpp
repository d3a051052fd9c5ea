/*
 * Checks the close-once rule and the current-splash bookkeeping without a window or splash thread.
 * A counter takes the place of the posted close request, so a test can tell how many requests
 * reached which splash.
 */
#include "native/startup_splash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "native/startup_splash_thread.h"

namespace talvek {
namespace {

// The splash keeps a reference to posted, so the counter must outlive any close of it.
std::shared_ptr<startupSplash> countingSplash(std::atomic<int>& posted) {
  auto splash = std::make_shared<startupSplash>();
  splash->postClose = [&posted] { ++posted; };
  return splash;
}

TEST(StartupSplash, ClosingFromManyThreadsPostsOneCloseAndLaterCallsFindNone) {
  std::atomic<int> posted = 0;
  auto splash = countingSplash(posted);
  closeStartupSplash();  // before there is a splash
  makeCurrentSplash(splash);
  std::vector<std::thread> closers;
  for (int i = 0; i < 8; ++i) closers.emplace_back(closeStartupSplash);
  for (auto& closer : closers) closer.join();
  EXPECT_EQ(posted, 1);
  // The splash itself posts once, whoever asks.
  splash->close();
  closeStartupSplash();
  EXPECT_EQ(posted, 1);
}

TEST(StartupSplash, AnEndingSplashForgetsOnlyItself) {
  std::atomic<int> first = 0;
  std::atomic<int> second = 0;
  auto ended = countingSplash(first);
  auto current = countingSplash(second);
  makeCurrentSplash(current);
  // ended isn't current here, so current stays in place and receives the close.
  forgetCurrentSplash(ended.get());
  closeStartupSplash();
  EXPECT_EQ((std::pair<int, int>{first, second}), (std::pair<int, int>{0, 1}));

  // Now ended is current, so forgetting it leaves no splash to close.
  makeCurrentSplash(ended);
  forgetCurrentSplash(ended.get());
  closeStartupSplash();
  EXPECT_EQ(first, 0);
}

}  // namespace
}  // namespace talvek
