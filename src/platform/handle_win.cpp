/*
 * Closes the Windows handle of an ownedHandle, also on reset and destruction.
 */
#include <windows.h>

#include "platform/handle.h"
#include "platform/os_error.h"

namespace talvek::platform {

status ownedHandle::close() {
  if (!valid()) return {};
  // release empties the object first, so a failed close is not tried again.
  if (!CloseHandle(reinterpret_cast<HANDLE>(release()))) return fail(lastOSError());
  return {};
}

}  // namespace talvek::platform
