#pragma once

#include <glib.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "native/native_thread_wakes.h"

namespace talvek {

// Linux has no per-thread message queue; this is the window thread's. Messages posted
// from any thread are delivered in order on the thread that made the queue, through
// its main context, one GLib dispatch at a time. While a nativeThreadWakes exists on
// that thread, the messages it holds go to it instead; restore posts them here again.
// A message posted while an earlier delivery is still running (a nested loop inside
// it) waits until that delivery returns.
class threadMessageQueue {
 public:
  using handler = std::function<void(const nativeMessage&)>;

  // Serves the calling thread through context, or through the thread's default main
  // context when it is null. One queue per thread.
  explicit threadMessageQueue(handler deliver, GMainContext* context = nullptr);
  ~threadMessageQueue();
  threadMessageQueue(const threadMessageQueue&) = delete;
  threadMessageQueue& operator=(const threadMessageQueue&) = delete;

  // Safe from any thread while the queue exists.
  void post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam);

  // The queue of the calling thread, if it has one.
  static threadMessageQueue* current();

 private:
  struct shared;
  std::shared_ptr<shared> shared_;
};

}  // namespace talvek
