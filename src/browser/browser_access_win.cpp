/*
 * Reads the access list of the runtime folder and returns early when its SDDL text already shows
 * both grants. Otherwise it merges the two entries into the existing list and writes the result
 * back. The system's buffers sit in localMemory holders, so every return path frees them.
 */
#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <sddl.h>

#include "browser/browser_access.h"
#include "platform/os_error.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

// Frees memory the security functions allocated with LocalAlloc.
struct localMemory {
  void* pointer = nullptr;
  ~localMemory() {
    if (pointer != nullptr) LocalFree(pointer);
  }
};

}  // namespace

status ensureBrowserSandboxAccess(const std::filesystem::path& runtimeFolder) {
  std::wstring folder = runtimeFolder.wstring();
  PACL acl = nullptr;
  localMemory descriptor;
  // The list returned in acl lies inside the descriptor's memory, so the descriptor must live
  // until the merge is done.
  DWORD code = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                     nullptr, nullptr, &acl, nullptr,
                                     reinterpret_cast<PSECURITY_DESCRIPTOR*>(&descriptor.pointer));
  if (code != ERROR_SUCCESS) return fail(wrap("Read browser permissions", platform::osError(code)));

  localMemory sddl;
  // When the conversion to text fails, the code goes on to the grant instead of returning an
  // error.
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor.pointer, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
          reinterpret_cast<LPWSTR*>(&sddl.pointer), nullptr)) {
    if (browserHasInheritedReadExecute(
            platform::utf8Text(static_cast<const wchar_t*>(sddl.pointer)))) {
      return {};
    }
  }

  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  if (!GetSecurityDescriptorDacl(descriptor.pointer, &present, &acl, &defaulted)) {
    return fail(platform::lastOSError());
  }
  if (!present) return fail(platform::osError(ERROR_OBJECT_NOT_FOUND));
  if (acl == nullptr) return {};  // a null list already grants everyone everything

  std::vector<browserSandboxEntry> entries = browserSandboxEntries();
  // Sized once and not grown, because a copied localMemory would free the same pointer twice. The
  // access entries point to these identities, so they must outlive the merge.
  std::vector<localMemory> sids(entries.size());
  std::vector<EXPLICIT_ACCESS_W> access(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    std::wstring sid(entries[i].sid.begin(), entries[i].sid.end());
    if (!ConvertStringSidToSidW(sid.c_str(), reinterpret_cast<PSID*>(&sids[i].pointer))) {
      return fail(platform::lastOSError());
    }
    access[i].grfAccessPermissions = entries[i].access;
    // GRANT_ACCESS adds to the rights an identity already has, where SET_ACCESS would replace
    // them.
    access[i].grfAccessMode = GRANT_ACCESS;
    access[i].grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access[i].Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access[i].Trustee.TrusteeType = TRUSTEE_IS_GROUP;
    // With TRUSTEE_IS_SID this field carries the SID pointer, not a name.
    access[i].Trustee.ptstrName = static_cast<LPWSTR>(sids[i].pointer);
  }
  localMemory merged;
  code = SetEntriesInAclW(static_cast<ULONG>(access.size()), access.data(), acl,
                          reinterpret_cast<PACL*>(&merged.pointer));
  if (code != ERROR_SUCCESS) return fail(platform::osError(code));
  code = SetNamedSecurityInfoW(folder.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                               nullptr, static_cast<PACL>(merged.pointer), nullptr);
  if (code != ERROR_SUCCESS) return fail(platform::osError(code));
  return {};
}

}  // namespace talvek
