/*
 * Gets the user's security identifier from the process token and turns it into text. The advapi32
 * functions are looked up at run time, and a missing one ends the call with ERROR_PROC_NOT_FOUND
 * before a token is opened.
 */
#include <windows.h>
// after windows.h
#include <sddl.h>

#include <vector>

#include "platform/current_process.h"
#include "platform/handle.h"
#include "platform/os_error.h"
#include "platform/system_library.h"
#include "platform/text_win.h"

namespace talvek::platform {
namespace {

systemDLL advapi32("advapi32.dll");

}  // namespace

result<std::string> currentUserSID() {
  auto openToken = advapi32.function<decltype(OpenProcessToken)>("OpenProcessToken");
  auto tokenInformation = advapi32.function<decltype(GetTokenInformation)>("GetTokenInformation");
  auto sidText = advapi32.function<decltype(ConvertSidToStringSidW)>("ConvertSidToStringSidW");
  if (openToken == nullptr || tokenInformation == nullptr || sidText == nullptr)
    return fail(osError(ERROR_PROC_NOT_FOUND));

  HANDLE token = nullptr;
  if (!openToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return fail(lastOSError());
  ownedHandle tokenHandle(reinterpret_cast<std::intptr_t>(token));
  // The first query has no buffer and is expected to fail; it is made for the size it reports. A
  // size still 0 means that it failed for another reason.
  DWORD size = 0;
  (void)tokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return fail(lastOSError());
  std::vector<unsigned char> buffer(size);
  if (!tokenInformation(token, TokenUser, buffer.data(), size, &size)) return fail(lastOSError());
  wchar_t* text = nullptr;
  // User.Sid points into buffer, so the buffer has to live until the text is made.
  if (!sidText(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
    return fail(lastOSError());
  // Converted before LocalFree releases the text that ConvertSidToStringSidW allocated.
  std::string sid = utf8Text(text);
  LocalFree(text);
  return sid;
}

std::uint32_t currentProcessId() { return GetCurrentProcessId(); }

}  // namespace talvek::platform
