/*
 * Checks the timer and its expiry separately. The timer tests use real threads, with limits chosen
 * so that slow machines do not change the outcome. The expiry tests need no thread or window: a
 * recording window queues the dispatched tasks, and the test decides when they run.
 */
#include "launcher/interface_watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace talvek {
namespace {

using namespace std::chrono_literals;

TEST(InterfaceWatchdog, ExpiresOnceWhenNotStopped) {
  std::promise<void> expired;
  auto fired = expired.get_future();
  // Declared after the promise and so destroyed first: its destructor joins the thread before the
  // promise goes. A second expiry would make set_value throw.
  interfaceWatchdog watchdog([&expired] { expired.set_value(); }, 1ms);
  ASSERT_TRUE(watchdog.arm());
  EXPECT_EQ(fired.wait_for(60s), std::future_status::ready);
}

TEST(InterfaceWatchdog, AStoppedWatchdogNeverExpires) {
  std::atomic<bool> expired = false;
  // With a limit of an hour the test can only end quickly if stop wakes the waiting thread.
  interfaceWatchdog watchdog([&expired] { expired = true; }, 1h);
  ASSERT_TRUE(watchdog.arm());
  watchdog.stop();
  EXPECT_FALSE(expired);
}

// A window thread the test drives: tasks wait until run() and record what they show.
struct recordingWindow {
  std::vector<std::function<void()>> queued;
  std::vector<std::string> shown;

  watchdogWindow view() {
    // The functions point back to this object, so it must stay in place while a view is in use.
    return {[this](std::function<void()> task) { queued.push_back(std::move(task)); },
            [this](const std::string& title, const std::string& text) {
              shown.push_back(title + ": " + text);
            },
            [this] { shown.push_back("closed without prompt"); }};
  }
  void run() {
    for (auto& task : queued) task();
    queued.clear();
  }
};

TEST(InterfaceWatchdogExpired, TellsTheUserAndClosesAWindowThatNeverGotReady) {
  std::atomic<bool> ready = false;
  recordingWindow window;
  interfaceWatchdogExpired(ready, window.view());
  EXPECT_TRUE(window.shown.empty());  // nothing happens off the window thread
  window.run();
  EXPECT_EQ(window.shown,
            (std::vector<std::string>{std::string("TALVEK POS: ") + interfaceNotReadyText,
                                      "closed without prompt"}));
}

TEST(InterfaceWatchdogExpired, LeavesAReadyInterfaceAlone) {
  std::atomic<bool> ready = true;
  recordingWindow window;
  interfaceWatchdogExpired(ready, window.view());
  EXPECT_TRUE(window.queued.empty());

  // Ready between the expiry and the window thread's turn.
  ready = false;
  // The flag is false here, so a task is queued; the second look at the flag, inside the task, is
  // what keeps the window open.
  interfaceWatchdogExpired(ready, window.view());
  ready = true;
  window.run();
  EXPECT_TRUE(window.shown.empty());
}

}  // namespace
}  // namespace talvek
