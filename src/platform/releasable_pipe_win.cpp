#include <windows.h>

#include "platform/os_error.h"
#include "platform/releasable_pipe.h"

namespace talvek::platform {
namespace {

// How often, and how many times, release() cancels the calls still in progress: a call
// may be just about to enter ReadFile or WriteFile when the first cancel comes.
constexpr DWORD cancelInterval = 10;
constexpr int cancelRounds = 300;

// Counts a read or write in progress for as long as it lives.
class busyScope {
 public:
  explicit busyScope(std::atomic<int>& count) : count_(count) { ++count_; }
  ~busyScope() { --count_; }
  busyScope(const busyScope&) = delete;
  busyScope& operator=(const busyScope&) = delete;

 private:
  std::atomic<int>& count_;
};

}  // namespace

releasablePipe::releasablePipe(file& pipe) : pipe_(&pipe) {}

releasablePipe::~releasablePipe() = default;

result<std::size_t> releasablePipe::read(std::span<char> into) {
  busyScope busy(busy_);
  if (released_) return std::size_t{0};
  auto n = pipe_->read(into);
  if (!n && released_) return std::size_t{0};
  return n;
}

status releasablePipe::write(std::string_view bytes) {
  busyScope busy(busy_);
  if (released_) return fail(osError(ERROR_BROKEN_PIPE));
  return pipe_->write(bytes);
}

void releasablePipe::release() {
  released_ = true;
  auto handle = reinterpret_cast<HANDLE>(pipe_->nativeHandle());
  for (int round = 0; round < cancelRounds && busy_ > 0; ++round) {
    CancelIoEx(handle, nullptr);
    Sleep(cancelInterval);
  }
}

}  // namespace talvek::platform
