#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include "base/error.h"
#include "platform/file.h"

namespace talvek {

// One file to measure through a handle that is already open.
struct hashJob {
  platform::file* handle;
  std::uint64_t size;
};

// SHA-256 (lower-case hex) of files, each read from offset 0 through its own handle, on
// worker threads that start measuring while the caller is still opening further files.
// The largest queued file goes first, so a big file does not start last and hold up the
// end. The caller's thread joins the work in results().
class parallelHasher {
 public:
  // One worker per usable processor besides the caller's thread (at most 15).
  parallelHasher();
  ~parallelHasher();
  parallelHasher(const parallelHasher&) = delete;
  parallelHasher& operator=(const parallelHasher&) = delete;

  // Queues a file; its handle must stay open until results() returns. Returns the
  // place of its digest in results().
  std::size_t add(hashJob job);

  // How many threads measure once results() runs: the workers and the caller's.
  std::size_t threads() const { return workers_.size() + 1; }

  // Measures what is still queued, waits for the workers and returns every digest in
  // the order the files were added. Call it once.
  std::vector<result<std::string>> results();

 private:
  struct pending {
    std::uint64_t size;
    std::size_t index;
    bool operator<(const pending& other) const {
      return size != other.size ? size < other.size : index > other.index;
    }
  };

  void work();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<hashJob> jobs_;
  std::vector<result<std::string>> digests_;
  std::priority_queue<pending> queue_;
  std::size_t unfinished_ = 0;
  bool closed_ = false;
  std::vector<std::jthread> workers_;
};

}  // namespace talvek
