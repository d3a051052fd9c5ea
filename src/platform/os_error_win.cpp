/*
 * Turns Windows error codes into errors with text and sorts them into the kinds shared code asks
 * about.
 */
#include <windows.h>

#include <string>

#include "platform/os_error.h"
#include "platform/text_win.h"

namespace talvek::platform {

error osError(std::int64_t code) {
  wchar_t* message = nullptr;
  // The system allocates the buffer, which is why the address of the pointer is passed. Inserts
  // are ignored because no arguments are given for placeholders such as %1.
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  std::string text;
  if (length > 0) {
    text = utf8Text(std::wstring_view(message, length));
    LocalFree(message);
  }
  // System messages usually end in a line break, which would split the caller's own text.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
    text.pop_back();
  }
  // A code without a message still gets a text, such as "System error 99999."
  if (text.empty()) text = "System error " + std::to_string(code) + ".";
  return error{std::move(text), code};
}

error lastOSError() { return osError(GetLastError()); }

bool isNotFound(const error& e) {
  return e.code == ERROR_FILE_NOT_FOUND || e.code == ERROR_PATH_NOT_FOUND;
}

bool isAlreadyExists(const error& e) {
  return e.code == ERROR_FILE_EXISTS || e.code == ERROR_ALREADY_EXISTS;
}

bool isInUse(const error& e) {
  // Access denied counts here and in `isAccessDenied`, so both are true for that code.
  return e.code == ERROR_SHARING_VIOLATION || e.code == ERROR_LOCK_VIOLATION ||
         e.code == ERROR_ACCESS_DENIED;
}

bool isAccessDenied(const error& e) { return e.code == ERROR_ACCESS_DENIED; }

}  // namespace talvek::platform
