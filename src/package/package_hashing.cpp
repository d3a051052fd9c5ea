/*
 * Spreads SHA-256 hashing over threads that share one queue and one mutex. add() files a job and a
 * placeholder digest under the same index, work() pops jobs and hashes them outside the lock, and
 * results() closes the queue, runs work() itself and waits until unfinished_ is zero. One
 * condition variable carries both signals, new work and last digest stored, so every wait rechecks
 * its own condition.
 */
#include "package/package_hashing.h"

#include <algorithm>
#include <memory>

#include "base/digest.h"
#include "platform/processor_count.h"

namespace talvek {
namespace {

// Small enough to stay in the processor's own cache between the copy and the hashing:
// a megabyte costs about 5 % more processor time per byte here, a memory map more still.
constexpr std::size_t bufferSize = 128 << 10;

result<std::string> hashOne(platform::file& handle, std::span<char> buffer) {
  sha256 digest;
  std::uint64_t offset = 0;
  for (;;) {
    auto n = handle.readAt(offset, buffer);
    if (!n) return fail(n.error());
    // Only an empty read ends the loop, so a short read merely advances the offset by less.
    if (*n == 0) break;
    digest.update(std::string_view(buffer.data(), *n));
    offset += *n;
  }
  return digest.finishHex();
}

}  // namespace

parallelHasher::parallelHasher() {
  std::size_t workers = std::min<std::size_t>(platform::usableProcessors(), 16) - 1;
  for (std::size_t t = 0; t < workers; ++t) workers_.emplace_back([this] { work(); });
}

parallelHasher::~parallelHasher() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // Joins the workers, which empty the queue before they return, so queued handles must still be
  // open here.
  workers_.clear();
}

std::size_t parallelHasher::add(hashJob job) {
  std::size_t index;
  {
    std::lock_guard lock(mutex_);
    index = jobs_.size();
    queue_.push({job.size, index});
    jobs_.push_back(job);
    digests_.push_back(fail("not measured"));
    ++unfinished_;
  }
  changed_.notify_one();
  return index;
}

void parallelHasher::work() {
  auto buffer = std::make_unique<char[]>(bufferSize);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return;
    std::size_t index = queue_.top().index;
    queue_.pop();
    // Copied under the lock, because add() may reallocate jobs_ while this thread hashes.
    platform::file* handle = jobs_[index].handle;
    lock.unlock();
    auto digest = hashOne(*handle, std::span(buffer.get(), bufferSize));
    lock.lock();
    digests_[index] = std::move(digest);
    if (--unfinished_ == 0) changed_.notify_all();
  }
}

std::vector<result<std::string>> parallelHasher::results() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  // Returns once the queue is empty, though workers may still be hashing their last files; hence
  // the wait.
  work();
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return unfinished_ == 0; });
  return std::move(digests_);
}

}  // namespace talvek
