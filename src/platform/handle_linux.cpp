#include <unistd.h>

#include "platform/handle.h"
#include "platform/os_error.h"

namespace talvek::platform {

status ownedHandle::close() {
  if (!valid()) return {};
  // Linux releases the descriptor even when close reports EINTR: never retry.
  if (::close(static_cast<int>(release())) != 0) return fail(lastOSError());
  return {};
}

}  // namespace talvek::platform
