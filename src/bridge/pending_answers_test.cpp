#include "bridge/pending_answers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace talvek {
namespace {

using scripts = std::vector<std::string>;

// Only the answer that finds none waiting asks for a window task; the task takes them
// all in the order they came, and the next answer asks again.
TEST(PendingAnswers, OneWindowTaskTakesEveryAnswerUntilItRuns) {
  pendingAnswers pending;
  EXPECT_TRUE(pending.add("a"));
  EXPECT_FALSE(pending.add("b"));
  EXPECT_FALSE(pending.add("c"));
  EXPECT_EQ(pending.take(), (scripts{"a", "b", "c"}));
  EXPECT_EQ(pending.take(), scripts{});
  EXPECT_TRUE(pending.add("d"));
  EXPECT_EQ(pending.take(), scripts{"d"});
}

// Answers from many threads, taken while they come: each is taken exactly once, each
// thread's in its own order, and a task is asked for whenever answers wait without one.
TEST(PendingAnswers, AnswersFromManyThreadsAreEachTakenOnceInTheirOrder) {
  pendingAnswers pending;
  constexpr int threads = 4;
  constexpr int each = 2000;
  std::atomic<int> asked{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < threads; ++t) {
    senders.emplace_back([&, t] {
      for (int i = 0; i < each; ++i) {
        if (pending.add(std::to_string(t) + ":" + std::to_string(i))) ++asked;
      }
    });
  }
  scripts taken;
  int takes = 0;
  auto takeAll = [&] {
    auto some = pending.take();
    if (!some.empty()) ++takes;
    taken.insert(taken.end(), some.begin(), some.end());
  };
  while (taken.size() < threads * each) takeAll();
  for (auto& sender : senders) sender.join();
  takeAll();

  ASSERT_EQ(taken.size(), static_cast<std::size_t>(threads * each));
  std::vector<int> next(threads, 0);
  for (const auto& script : taken) {
    int t = std::stoi(script.substr(0, script.find(':')));
    int i = std::stoi(script.substr(script.find(':') + 1));
    EXPECT_EQ(i, next[t]++) << script;
  }
  // Every take that found answers had been asked for by exactly one of them.
  EXPECT_EQ(asked, takes);
}

}  // namespace
}  // namespace talvek
