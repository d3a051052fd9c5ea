/*
 * Queues messages from any thread and delivers them on the owner's thread through a GLib source. A
 * post appends under the mutex and attaches a source if none is pending; the source then drains
 * the queue, offering each message to the thread's innermost hold before the handler. Holds put
 * their messages back by posting them again. The state is shared between the queue object and the
 * source, so it outlives a queue destroyed during a delivery.
 */
#include "native/native_thread_messages_linux.h"

#include <deque>
#include <mutex>
#include <vector>

namespace talvek {
namespace {

thread_local threadMessageQueue* queueOfThread = nullptr;
// The live holds of this thread, innermost last.
thread_local std::vector<nativeThreadWakes*> holdsOfThread;

}  // namespace

struct threadMessageQueue::shared {
  handler deliver;
  GMainContext* context = nullptr;
  std::mutex mutex;
  std::deque<nativeMessage> messages;
  GSource* wake = nullptr;  // the idle source that delivers, while one is attached
  bool closed = false;

  // The wake source's callback, on the queue's thread. The source keeps the state alive.
  static gboolean deliverAll(gpointer data) {
    shared& self = **static_cast<std::shared_ptr<shared>*>(data);
    for (;;) {
      nativeMessage message;
      {
        // The empty check and the clearing of wake share one lock, so a concurrent post either has
        // its message seen here or finds wake null and attaches a new source.
        std::lock_guard lock(self.mutex);
        if (self.messages.empty() || self.closed) {
          // The destructor may already have cleared wake if the handler destroyed the queue.
          if (self.wake) g_source_unref(self.wake);
          self.wake = nullptr;
          return G_SOURCE_REMOVE;
        }
        message = self.messages.front();
        self.messages.pop_front();
      }
      // Runs without the lock, so that the handler can post to this queue itself.
      if (!holdsOfThread.empty() && holdsOfThread.back()->hold(message)) continue;
      self.deliver(message);
    }
  }

  static void release(gpointer data) { delete static_cast<std::shared_ptr<shared>*>(data); }
};

threadMessageQueue::threadMessageQueue(handler deliver, GMainContext* context)
    : shared_(std::make_shared<shared>()) {
  shared_->deliver = std::move(deliver);
  shared_->context = context ? g_main_context_ref(context) : g_main_context_ref_thread_default();
  queueOfThread = this;
}

threadMessageQueue::~threadMessageQueue() {
  if (queueOfThread == this) queueOfThread = nullptr;
  std::lock_guard lock(shared_->mutex);
  shared_->closed = true;
  if (shared_->wake) {
    // Destroying the source may release its reference to the state; shared_ still holds one, so
    // the locked mutex stays alive.
    g_source_destroy(shared_->wake);
    g_source_unref(shared_->wake);
    shared_->wake = nullptr;
  }
  g_main_context_unref(shared_->context);
}

void threadMessageQueue::post(std::uint32_t message, std::uintptr_t wparam, std::intptr_t lparam) {
  std::lock_guard lock(shared_->mutex);
  if (shared_->closed) return;
  shared_->messages.push_back(
      nativeMessage{.Message = message, .Wparam = wparam, .Lparam = lparam});
  // A source that is still delivering counts as well. GLib does not dispatch it again from a
  // nested loop, which is why such a message waits for the outer delivery.
  if (shared_->wake) return;
  shared_->wake = g_idle_source_new();
  g_source_set_priority(shared_->wake, G_PRIORITY_DEFAULT);
  // The source gets its own shared_ptr on the heap, which release deletes when GLib drops the
  // callback.
  g_source_set_callback(shared_->wake, &shared::deliverAll, new std::shared_ptr<shared>(shared_),
                        &shared::release);
  g_source_attach(shared_->wake, shared_->context);
}

threadMessageQueue* threadMessageQueue::current() { return queueOfThread; }

nativeThreadWakes::nativeThreadWakes() { holdsOfThread.push_back(this); }

nativeThreadWakes::~nativeThreadWakes() {
  // Leaves the list before posting, so the messages go to the next outer hold or to the handler.
  // Erasing by value does not depend on this being the innermost.
  std::erase(holdsOfThread, this);
  restore();
}

void nativeThreadWakes::restore() {
  // On a thread without a queue the held messages are dropped.
  if (auto* queue = threadMessageQueue::current()) {
    for (const auto& message : held_) queue->post(message.Message, message.Wparam, message.Lparam);
  }
  held_.clear();
}

}  // namespace talvek
