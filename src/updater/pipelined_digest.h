#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/digest.h"

namespace talvek {

// The SHA-256 of a stream of blocks, computed on a thread of its own (in background mode,
// like the download) so that hashing overlaps receiving and writing. Blocks are gathered
// into chunks of chunkSize bytes; update waits while two chunks are still to be hashed.
// Not thread-safe: one thread feeds it.
class pipelinedDigest {
 public:
  static constexpr std::size_t chunkSize = 1048576;

  pipelinedDigest();
  // Waits for the thread, which hashes what is queued and ends.
  ~pipelinedDigest();
  pipelinedDigest(const pipelinedDigest&) = delete;
  pipelinedDigest& operator=(const pipelinedDigest&) = delete;

  void update(std::string_view bytes);
  // The 64 lower-case hexadecimal digits of everything given; call it once.
  std::string finishHex();

 private:
  void hashChunks();
  void queueFilling();

  sha256 digest_;  // the hashing thread's until it ends
  std::string filling_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::deque<std::string> queued_;  // chunks to hash, oldest first
  std::vector<std::string> spare_;  // hashed chunks kept for reuse
  bool closing_ = false;
  std::thread worker_;
};

}  // namespace talvek
