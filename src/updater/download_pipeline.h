#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/byte_source.h"
#include "base/digest.h"
#include "base/error.h"
#include "platform/file.h"
#include "updater/update_hash.h"

namespace talvek {

// The body of a download on its way into a file: the receiving thread copies it into a
// ring of blocks (handed over when full, or 50 ms after their first byte when the data
// comes slowly), and two threads of their own (in background mode, like the download)
// write each block to the file and hash it, so that receiving, writing and hashing
// overlap. The digest also covers a prefix already in the file, read back once. Writing
// stops at the first error, which write() and finish() then return. Not thread-safe: one
// thread feeds it.
class downloadPipeline {
 public:
  static constexpr std::size_t blockSize = updateCopyBufferSize;
  static constexpr std::size_t blockCount = 64;

  // Writes the blocks to file from position on, starting the disk's writeback of every
  // few megabytes behind them; written is called on the writing thread with each
  // block's length once it is in the file.
  downloadPipeline(platform::file& file, std::uint64_t position,
                   std::function<void(std::size_t)> written);
  // Waits for both threads.
  ~downloadPipeline();
  downloadPipeline(const downloadPipeline&) = delete;
  downloadPipeline& operator=(const downloadPipeline&) = delete;

  // The first length bytes of the file, read back into the digest alone, before any
  // write(). Returns how many were there (fewer when the file is shorter).
  result<std::uint64_t> hashPrefix(byteReaderAt& file, std::uint64_t length);
  // Copies bytes in; the writing's first error, if writing has stopped.
  status write(std::string_view bytes);
  // Hands over the last block and waits for both threads; the writing's first error.
  // Call it before anything else touches the file.
  status finish();
  // The 64 lower-case hexadecimal digits of everything given; after finish().
  std::string digestHex() { return digest_.finishHex(); }

 private:
  struct block {
    std::unique_ptr<char[]> bytes;
    std::size_t size = 0;
    bool write = true;  // false: a prefix block, hashed only
  };
  // Blocks are numbered in the order they are handed over; block n is
  // ring_[n % blockCount], and is free again once both consumers are through with it.
  block& filling() { return ring_[handed_ % blockCount]; }
  // Blocks handed over that a consumer still needs; under mu_.
  std::uint64_t inUse() const { return handedOver_ - std::min(written_, hashed_); }
  void handOver();
  // A consumer's loop: use each block handed over, in order, until finish().
  void consume(std::uint64_t& done, const std::function<void(const block&)>& use);
  void writeBlock(const block& b);
  status writeError();

  platform::file& file_;
  std::uint64_t position_;     // the writing thread's
  std::uint64_t writtenBack_;  // the writing thread's: writeback asked up to here
  std::function<void(std::size_t)> reportWritten_;
  sha256 digest_;  // the hashing thread's until finish()
  std::vector<block> ring_;
  std::uint64_t handed_ = 0;                            // the feeding thread's copy of handedOver_
  std::chrono::steady_clock::time_point fillingSince_;  // when the block filling got bytes

  std::mutex mu_;
  std::condition_variable handedOverMore_;
  std::condition_variable freed_;
  std::uint64_t handedOver_ = 0;  // blocks given to the consumers
  std::uint64_t written_ = 0;     // blocks the writing thread is through with
  std::uint64_t hashed_ = 0;      // blocks the hashing thread is through with
  bool closing_ = false;
  std::atomic<bool> failed_ = false;
  std::optional<error> writeError_;  // set once, by the writing thread, before failed_
  bool finished_ = false;
  std::thread writer_, hasher_;
};

}  // namespace talvek
