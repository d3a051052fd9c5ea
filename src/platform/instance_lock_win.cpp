/*
 * Holds a name by being the process that created a mutex with it; ownership of the mutex is never
 * requested. `acquire` keeps the handle in `impl`, which keeps the name taken. Focus needs no
 * channel between processes: `focusLockHolder` looks for the window by title and works on it
 * directly, with user32 functions looked up at run time.
 */
#include <windows.h>

#include "platform/handle.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

systemDLL user32("user32.dll");

}  // namespace

struct instanceLock::impl {
  state current = state::held;
  ownedHandle mutex;
};

instanceLock::instanceLock(std::unique_ptr<impl> held) : impl_(std::move(held)) {}
instanceLock::instanceLock(instanceLock&&) noexcept = default;
instanceLock& instanceLock::operator=(instanceLock&&) noexcept = default;
instanceLock::~instanceLock() = default;

result<instanceLock> instanceLock::acquire(std::string_view name) {
  std::wstring wideName = wideText(name);
  HANDLE mutex = CreateMutexW(nullptr, FALSE, wideName.c_str());
  // Read at once, before another call can change it; it serves both the failure and the check for
  // an existing mutex below.
  DWORD created = GetLastError();
  if (mutex == nullptr) return fail(osError(created));
  auto lock = std::make_unique<impl>();
  lock->mutex = ownedHandle(reinterpret_cast<std::intptr_t>(mutex));
  // The handle is kept in this case too, and the mutex lasts until its last handle is closed.
  if (created == ERROR_ALREADY_EXISTS) lock->current = state::heldByAnother;
  return instanceLock(std::move(lock));
}

instanceLock::state instanceLock::current() const { return impl_->current; }

status instanceLock::serveFocusRequests(std::function<void()>) { return {}; }

void focusLockHolder(std::string_view, std::string_view windowTitle) {
  auto find = user32.function<decltype(FindWindowW)>("FindWindowW");
  auto isIconic = user32.function<decltype(IsIconic)>("IsIconic");
  auto showWindow = user32.function<decltype(ShowWindow)>("ShowWindow");
  auto setForeground = user32.function<decltype(SetForegroundWindow)>("SetForegroundWindow");
  // All four functions are looked up before any is used, so a missing one leaves the window
  // untouched.
  if (find == nullptr || isIconic == nullptr || showWindow == nullptr || setForeground == nullptr)
    return;
  std::wstring title = wideText(windowTitle);
  // The null class matches windows of any class; the title must match as a whole.
  HWND window = find(nullptr, title.c_str());
  if (window == nullptr) return;
  // Only a minimised window is restored, because SW_RESTORE would also shrink a maximised one.
  if (isIconic(window)) showWindow(window, SW_RESTORE);
  setForeground(window);
}

}  // namespace talvek::platform
