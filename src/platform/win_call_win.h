#pragma once

// Calls into the system's printing and communications libraries (only for *_win.cpp
// files): one rule for success and one for the error text.

#include <windows.h>

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "base/error.h"
#include "platform/system_library.h"

namespace talvek::platform {

// The libraries, loaded on first use from the system folder.
systemDLL& winspoolDLL();
systemDLL& gdi32DLL();
systemDLL& kernel32DLL();

// StartDocW, StartPage, EndPage and EndDoc succeed with a positive result, every other
// function with any result but zero.
bool winCallSucceeded(std::string_view name, std::intptr_t value);

// The error of a failed call, read right after it: the system's text for the thread's
// last error, or the function's name followed by " failed" when there is none.
error winCallError(std::string_view name);

// Calls the named function of the library (its type given as Function) and returns its
// result, or the error by the rules above. A missing function fails the same way.
template <class Function, class... Args>
auto winCall(systemDLL& library, const char* name, Args... args)
    -> result<std::invoke_result_t<Function*, Args...>> {
  SetLastError(0);
  auto* function = library.function<Function>(name);
  if (!function) return fail(winCallError(name));
  SetLastError(0);
  auto value = function(args...);
  std::intptr_t number;
  if constexpr (std::is_pointer_v<decltype(value)>) {
    number = reinterpret_cast<std::intptr_t>(value);
  } else {
    number = static_cast<std::intptr_t>(value);
  }
  if (!winCallSucceeded(name, number)) return fail(winCallError(name));
  return value;
}

}  // namespace talvek::platform
