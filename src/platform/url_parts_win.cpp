#include <windows.h>
#include <winhttp.h>

#include <string>

#include "platform/system_library.h"
#include "platform/text_win.h"
#include "platform/url_parts_os.h"

namespace talvek::platform {

std::optional<urlParts> parseURLWithSystem(std::string_view text) {
  static systemDLL winhttp("winhttp.dll");
  using crackURL = BOOL WINAPI(LPCWSTR, DWORD, DWORD, URL_COMPONENTS*);
  auto* crack = winhttp.function<crackURL>("WinHttpCrackUrl");
  if (!crack) return std::nullopt;
  // The first "#" starts the fragment, as libcurl reads it; WinHTTP gets the text before
  // it (Wine otherwise reads the fragment into the path or even the host).
  std::wstring wide = wideText(text);
  const std::size_t hash = wide.find(L'#');
  const bool fragment = hash != wide.npos && hash + 1 < wide.size();
  if (hash != wide.npos) wide.resize(hash);
  // Lengths of -1 ask for pointers into the text instead of copies.
  URL_COMPONENTS components{};
  components.dwStructSize = sizeof components;
  components.dwSchemeLength = static_cast<DWORD>(-1);
  components.dwHostNameLength = static_cast<DWORD>(-1);
  components.dwUserNameLength = static_cast<DWORD>(-1);
  components.dwPasswordLength = static_cast<DWORD>(-1);
  components.dwUrlPathLength = static_cast<DWORD>(-1);
  components.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!crack(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &components)) return std::nullopt;
  if (!components.lpszScheme || !components.lpszHostName) return std::nullopt;
  urlParts parts;
  parts.scheme = utf8Text({components.lpszScheme, components.dwSchemeLength});
  parts.host = utf8Text({components.lpszHostName, components.dwHostNameLength});
  // WinHTTP reports an empty user name like none, so an "@" before the host counts
  // ("user@", "@", ":@").
  const wchar_t* authority = components.lpszScheme + components.dwSchemeLength + 3;
  if (components.lpszHostName < authority) return std::nullopt;
  const std::wstring_view beforeHost(authority,
                                     static_cast<std::size_t>(components.lpszHostName - authority));
  parts.userInfo = beforeHost.find(L'@') != beforeHost.npos;
  parts.fragment = fragment;
  return parts;
}

}  // namespace talvek::platform
