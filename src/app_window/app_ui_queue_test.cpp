/*
 * Checks the queue's order, its handling of failures and threads, and the draining of the
 * published queue. The queues are built with a null window, so dispatch posts no wake-up and tasks
 * run only when a case drains them.
 */
#include "app_window/app_ui_queue.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace talvek {
namespace {

TEST(AppUIQueue, TaskDispatchedByATaskRunsInTheSameDrainAfterIt) {
  appUIQueue queue(nullptr);
  std::vector<std::string> ran;
  queue.dispatch([&] {
    ran.push_back("first");
    queue.dispatch([&] { ran.push_back("nested"); });
  });
  queue.dispatch([&] { ran.push_back("second"); });
  queue.drain();
  EXPECT_EQ(ran, (std::vector<std::string>{"first", "second", "nested"}));
  // Each task left the queue before it ran, so a second drain finds nothing.
  queue.drain();
  EXPECT_EQ(ran.size(), 3u);
}

TEST(AppUIQueue, ATaskThatFailsDoesNotHoldBackTheNext) {
  appUIQueue queue(nullptr);
  bool answered = false;
  queue.dispatch([] { throw std::runtime_error("window gone"); });
  queue.dispatch([&] { answered = true; });
  queue.drain();
  EXPECT_TRUE(answered);
}

TEST(AppUIQueue, TasksFromManyThreadsRunOnceEachInTheirOrder) {
  appUIQueue queue(nullptr);
  std::vector<std::vector<int>> seen(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      // The tasks run later on the draining thread alone, so the vectors need no lock; t and i are
      // copied because they are gone by then.
      for (int i = 0; i < 500; ++i) queue.dispatch([&, t, i] { seen[t].push_back(i); });
    });
  }
  for (auto& thread : threads) thread.join();
  queue.drain();
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), 500u);
    for (int i = 0; i < 500; ++i) EXPECT_EQ(one[i], i);
  }
}

TEST(AppUIQueue, OnlyThePublishedQueueOfTheWindowIsDrained) {
  auto queue = std::make_shared<appUIQueue>(nullptr);
  int ran = 0;
  queue->dispatch([&] { ++ran; });
  drainAppUIQueueOf(nullptr);  // not published yet
  EXPECT_EQ(ran, 0);
  publishAppUIQueue(queue);
  int other = 0;
  drainAppUIQueueOf(&other);  // another window
  EXPECT_EQ(ran, 0);
  // The null handle equals the queue's own window, so the drain now goes through.
  drainAppUIQueueOf(nullptr);
  EXPECT_EQ(ran, 1);
  publishAppUIQueue(nullptr);
  queue->dispatch([&] { ++ran; });
  drainAppUIQueueOf(nullptr);  // after shutdown
  EXPECT_EQ(ran, 1);
}

}  // namespace
}  // namespace talvek
