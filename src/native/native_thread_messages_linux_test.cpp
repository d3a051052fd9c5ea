/*
 * Drives the queue through a private GLib context, so that deliveries happen only when a test runs
 * that context. The fixture records each delivered message and then calls an optional hook, which
 * lets a test start a nested loop from inside a delivery. Posts only queue messages; runPending is
 * what moves them to a hold or to the record.
 */
#include "native/native_thread_messages_linux.h"

#include <gtest/gtest.h>

#include <thread>

namespace talvek {
namespace {

constexpr std::uint32_t queueWake = 0x8000 + 1125;

// A queue of this thread served through a private main context.
class ThreadMessages : public testing::Test {
 protected:
  ~ThreadMessages() override {
    queue.reset();
    g_main_context_unref(context);
  }

  void runPending() {
    // FALSE keeps the iteration from blocking; the loop ends once nothing was dispatched.
    while (g_main_context_iteration(context, FALSE)) {
    }
  }

  std::vector<std::uint32_t> numbers() const {
    std::vector<std::uint32_t> result;
    for (const auto& m : delivered) result.push_back(m.Message);
    return result;
  }

  GMainContext* context = g_main_context_new();
  std::vector<nativeMessage> delivered;
  std::function<void(const nativeMessage&)> onDeliver;
  // Declared after context, because members are initialised in order and this one uses it.
  std::unique_ptr<threadMessageQueue> queue = std::make_unique<threadMessageQueue>(
      [this](const nativeMessage& m) {
        delivered.push_back(m);
        if (onDeliver) onDeliver(m);
      },
      context);
};

TEST_F(ThreadMessages, NestedLoopHoldsThemAndRestorePostsThemAgainInOrder) {
  EXPECT_EQ(threadMessageQueue::current(), queue.get());
  queue->post(queueWake, 7, 8);
  queue->post(0x401, 0, 0);
  queue->post(0x8002, 9, 10);
  {
    nativeThreadWakes wakes;
    runPending();
    // 0x401 is below 0x8000, so it passes the hold and is delivered ahead of the message posted
    // before it.
    EXPECT_EQ(numbers(), std::vector<std::uint32_t>{0x401});
    ASSERT_EQ(wakes.held().size(), 2u);
    EXPECT_EQ(wakes.held()[0], (nativeMessage{.Message = queueWake, .Wparam = 7, .Lparam = 8}));
  }
  runPending();
  // The record still begins with 0x401 from the nested loop; the other two were posted again when
  // wakes went out of scope, in their first order.
  EXPECT_EQ(numbers(), (std::vector<std::uint32_t>{0x401, queueWake, 0x8002}));
  EXPECT_EQ(delivered.back(), (nativeMessage{.Message = 0x8002, .Wparam = 9, .Lparam = 10}));
}

TEST_F(ThreadMessages, InnerLoopsHandTheirMessagesToTheOuterOne) {
  nativeThreadWakes outer;
  {
    nativeThreadWakes inner;
    queue->post(queueWake, 1, 0);
    runPending();
    EXPECT_EQ(inner.held().size(), 1u);
    EXPECT_TRUE(outer.held().empty());
  }
  // The end of the inner scope posted the message again, and with outer now the innermost hold,
  // this run puts it there.
  runPending();
  EXPECT_EQ(outer.held().size(), 1u);
  EXPECT_TRUE(delivered.empty());
}

TEST_F(ThreadMessages, PostsFromOtherThreadsWaitForADeliveryThatRunsANestedLoop) {
  std::thread::id deliveredOn;
  onDeliver = [&](const nativeMessage& m) {
    deliveredOn = std::this_thread::get_id();
    // The second message stops here; only the first opens a nested loop.
    if (m.Wparam != 1) return;
    nativeThreadWakes wakes;
    // Joining makes sure the message is queued before the nested loop runs.
    std::thread([&] { queue->post(queueWake, 2, 0); }).join();
    runPending();
    EXPECT_EQ(delivered.size(), 1u) << "delivered inside the nested loop";
  };
  std::thread([&] { queue->post(queueWake, 1, 0); }).join();
  runPending();
  // The second message follows in the same drain, after the first handler call has returned.
  ASSERT_EQ(delivered.size(), 2u);
  EXPECT_EQ(delivered[1].Wparam, 2u);
  EXPECT_EQ(deliveredOn, std::this_thread::get_id());
}

}  // namespace
}  // namespace talvek
