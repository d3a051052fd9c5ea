/*
 * Reads and changes the process environment through the wide Windows calls, converting from and to
 * UTF-8 on the way.
 */
#include <windows.h>

#include "platform/environment.h"
#include "platform/os_error.h"
#include "platform/text_win.h"

namespace talvek::platform {

std::optional<std::string> environmentVariable(std::string_view name) {
  std::wstring key = wideText(name);
  std::wstring value(256, L'\0');
  for (;;) {
    // A length of 0 means either an empty value or a failure, and success need not reset the last
    // error, so it is cleared first to keep an older ERROR_ENVVAR_NOT_FOUND from counting.
    SetLastError(ERROR_SUCCESS);
    DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), value.size());
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();
    }
    if (length < value.size()) {
      value.resize(length);
      return utf8Text(value);
    }
    value.resize(length);  // the size needed, with the terminating zero
  }
}

status setEnvironmentVariable(std::string_view name, std::optional<std::string_view> value) {
  auto key = wide(name);
  std::optional<std::u16string> text;
  if (value) text = wide(*value);
  // Text that does not convert is refused; otherwise a bad value would become nullptr below and
  // remove the variable.
  if (!key || (value && !text)) return fail(osError(ERROR_INVALID_PARAMETER));
  if (!SetEnvironmentVariableW(wideData(*key), text ? wideData(*text) : nullptr)) {
    return fail(lastOSError());
  }
  return {};
}

}  // namespace talvek::platform
