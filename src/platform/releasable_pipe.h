#pragma once

#include <atomic>
#include <span>
#include <string_view>

#include "base/byte_source.h"
#include "base/error.h"
#include "platform/file.h"
#include "platform/handle.h"

namespace talvek::platform {

// Reading from and writing to a pipe end in a way another thread can end: after
// release(), a read blocked on the pipe and every later read end as at the end of the
// data, and writes fail, even while some other process (a child's own child that
// inherited the pipe) keeps the far end open for ever. The pipe end itself stays with
// its owner, which must keep it open while this object lives.
class releasablePipe final : public byteReader {
 public:
  explicit releasablePipe(file& pipe);
  releasablePipe(const releasablePipe&) = delete;
  releasablePipe& operator=(const releasablePipe&) = delete;
  ~releasablePipe() override;

  result<std::size_t> read(std::span<char> into) override;
  // Writes all of bytes.
  status write(std::string_view bytes);

  // Any thread, any number of times.
  void release();
  bool released() const { return released_.load(); }

 private:
  file* pipe_;
  std::atomic<bool> released_{false};
  // Linux: an eventfd that becomes readable on release. Windows: unused.
  ownedHandle wake_;
  // Windows: the reads and writes in progress, cancelled by release().
  std::atomic<int> busy_{0};
};

}  // namespace talvek::platform
