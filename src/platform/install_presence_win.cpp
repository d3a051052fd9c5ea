/*
 * Marks an installation as in use through a named mutex that is never waited on: its existence is
 * the signal. `take` builds an access list, creates or opens the mutex and records which of the
 * two happened. The handle then stays open in `impl`, since the system removes the mutex once its
 * last handle is closed.
 */
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <string>

#include "platform/current_process.h"
#include "platform/handle.h"
#include "platform/install_presence.h"
#include "platform/instance_lock.h"
#include "platform/os_error.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

systemDLL advapi32("advapi32.dll");

}  // namespace

struct installPresence::impl {
  bool existed = false;
  std::string name;
  ownedHandle mutex;
};

installPresence::installPresence(std::unique_ptr<impl> held) : impl_(std::move(held)) {}
installPresence::installPresence(installPresence&&) noexcept = default;
installPresence& installPresence::operator=(installPresence&&) noexcept = default;
installPresence::~installPresence() = default;

result<installPresence> installPresence::take(std::string_view name, const std::filesystem::path&) {
  auto toDescriptor =
      advapi32.function<decltype(ConvertStringSecurityDescriptorToSecurityDescriptorW)>(
          "ConvertStringSecurityDescriptorToSecurityDescriptorW");
  if (toDescriptor == nullptr) return fail(osError(ERROR_PROC_NOT_FOUND));
  auto sid = currentUserSID();
  if (!sid) return fail(sid.error());
  // A protected access list, so nothing is inherited: full access for the system account, the
  // administrators group and the current user. Processes of that user under other privileges can
  // thus open the same mutex.
  std::wstring access = wideText("D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + *sid + ")");
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!toDescriptor(access.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
    return fail(lastOSError());
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  std::wstring wideName = wideText(name);
  HANDLE mutex = CreateMutexW(&attributes, FALSE, wideName.c_str());
  // Read before LocalFree, which could overwrite the last error.
  DWORD created = GetLastError();
  LocalFree(descriptor);
  if (mutex == nullptr) return fail(osError(created));
  auto presence = std::make_unique<impl>();
  presence->mutex = ownedHandle(reinterpret_cast<std::intptr_t>(mutex));
  presence->name = std::string(name);
  // CreateMutexW also returns a valid handle when the mutex was already there; only the last error
  // tells the cases apart.
  presence->existed = created == ERROR_ALREADY_EXISTS;
  return installPresence(std::move(presence));
}

bool installPresence::existed() const { return impl_->existed; }

status installPresence::serveFocusRequests(std::function<void()>) { return {}; }

// The window is found by its title, so the caller must pass the title the other process shows.
void installPresence::focusExisting(std::string_view windowTitle) const {
  focusLockHolder(impl_->name, windowTitle);
}

}  // namespace talvek::platform
