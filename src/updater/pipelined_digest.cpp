/*
 * Hashes a stream on a worker thread, fed through a short queue of chunks. The feeding thread
 * fills filling_ without the lock and moves it into the queue when full; the worker hashes it and
 * returns the emptied buffer through spare_. One condition variable serves both directions, so
 * each change wakes all waiters. Closing lets the worker drain the queue before it ends.
 */
#include "updater/pipelined_digest.h"

#include <algorithm>

#include "platform/background_mode.h"

namespace talvek {
namespace {

// Bounds the memory: two chunks queued, one being hashed and one filling make about 4 MiB at most.
constexpr std::size_t waitingChunks = 2;

}  // namespace

pipelinedDigest::pipelinedDigest() : worker_([this] { hashChunks(); }) {
  filling_.reserve(chunkSize);
}

pipelinedDigest::~pipelinedDigest() {
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  // After finishHex the thread is already joined, and joining it again would throw.
  if (worker_.joinable()) worker_.join();
}

void pipelinedDigest::hashChunks() {
  platform::backgroundMode background;
  std::unique_lock lock(mu_);
  for (;;) {
    changed_.wait(lock, [&] { return !queued_.empty() || closing_; });
    // The queue is tested rather than closing_, so chunks queued before closing are still hashed.
    if (queued_.empty()) return;
    std::string chunk = std::move(queued_.front());
    queued_.pop_front();
    // Hashing without the lock lets the feeding thread queue the next chunk meanwhile.
    lock.unlock();
    digest_.update(chunk);
    chunk.clear();
    lock.lock();
    spare_.push_back(std::move(chunk));
    changed_.notify_all();
  }
}

void pipelinedDigest::queueFilling() {
  std::unique_lock lock(mu_);
  changed_.wait(lock, [&] { return queued_.size() < waitingChunks; });
  queued_.push_back(std::move(filling_));
  if (spare_.empty()) {
    filling_ = std::string();
    filling_.reserve(chunkSize);
  } else {
    filling_ = std::move(spare_.back());
    spare_.pop_back();
  }
  lock.unlock();
  changed_.notify_all();
}

void pipelinedDigest::update(std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t taken = std::min(bytes.size(), chunkSize - filling_.size());
    filling_.append(bytes.substr(0, taken));
    bytes.remove_prefix(taken);
    if (filling_.size() == chunkSize) queueFilling();
  }
}

std::string pipelinedDigest::finishHex() {
  // The last chunk is usually not full and would otherwise be missing from the digest.
  if (!filling_.empty()) queueFilling();
  {
    std::lock_guard lock(mu_);
    closing_ = true;
  }
  changed_.notify_all();
  worker_.join();
  return digest_.finishHex();
}

}  // namespace talvek
