/*
 * Lists printers through EnumPrintersW in two calls: the first learns the buffer size, the second
 * fills the buffer, whose records are then converted to strings.
 */
#include <windows.h>
#include <winspool.h>

#include <cstdint>
#include <vector>

#include "base/utf16.h"
#include "platform/printer_list.h"
#include "platform/win_call_win.h"

namespace talvek::platform {

result<std::vector<std::string>> printerNames() {
  // Local printers and printer connections.
  constexpr DWORD localAndConnections = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS;
  constexpr DWORD largestList = 16777216;
  systemDLL& winspool = winspoolDLL();
  DWORD needed = 0;
  DWORD count = 0;
  // Without a buffer the call serves only to report the size in needed, so its return value is
  // ignored.
  winspool.function<decltype(EnumPrintersW)>("EnumPrintersW")(localAndConnections, nullptr, 4,
                                                              nullptr, 0, &needed, &count);
  if (needed == 0) return std::vector<std::string>{};
  if (needed > largestList) return fail("Printer list is too large");
  // PRINTER_INFO_4W records hold pointers, so the buffer keeps their alignment.
  std::vector<std::uintptr_t> buffer((needed + sizeof(std::uintptr_t) - 1) /
                                     sizeof(std::uintptr_t));
  // The buffer was rounded up to whole words: 20 bytes with 8-byte words give (20 + 7) / 8 = 3
  // words, or 24 bytes, so needed bytes fit.
  auto listed = winCall<decltype(EnumPrintersW)>(
      winspool, "EnumPrintersW", localAndConnections, static_cast<LPWSTR>(nullptr), DWORD{4},
      reinterpret_cast<LPBYTE>(buffer.data()), needed, &needed, &count);
  if (!listed) return fail(listed.error());
  const auto* records = reinterpret_cast<const PRINTER_INFO_4W*>(buffer.data());
  std::vector<std::string> names;
  names.reserve(count);
  for (DWORD i = 0; i < count; ++i) {
    // The name pointers lead into buffer, so the names are copied out before it is freed.
    names.push_back(utf16String(reinterpret_cast<const char16_t*>(records[i].pPrinterName)));
  }
  return names;
}

}  // namespace talvek::platform
