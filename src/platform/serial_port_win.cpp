/*
 * Writes bytes to a COM port with the Win32 serial calls. writeSerial opens the device, adjusts
 * the settings it reads from it, sets a write limit and makes one blocking write; the scope guard
 * closes the port on every return after the open.
 */
#include <windows.h>

#include <cstddef>
#include <cstring>

#include "base/scope_exit.h"
#include "base/utf16.h"
#include "platform/os_error.h"
#include "platform/serial_port.h"
#include "platform/win_call_win.h"

namespace talvek::platform {

std::optional<std::string> serialDevice(std::string_view port) {
  if (!comPortNumber(port)) return std::nullopt;
  // The prefix is needed from COM10 up, because Windows opens only COM1 to COM9 by their bare
  // names.
  return "\\\\.\\" + std::string(port);
}

result<std::size_t> writeSerial(const std::string& device, std::uint32_t baud,
                                std::string_view bytes) {
  auto path = wide(device);
  if (!path) return fail(osError(ERROR_INVALID_NAME));
  // Share mode 0 makes the open fail while another program has the port open.
  HANDLE port = CreateFileW(reinterpret_cast<LPCWSTR>(path->c_str()), GENERIC_READ | GENERIC_WRITE,
                            0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (port == INVALID_HANDLE_VALUE) return fail(lastOSError());
  scopeExit closePort([&] { CloseHandle(port); });

  systemDLL& kernel32 = kernel32DLL();
  DCB line{};
  line.DCBlength = sizeof line;
  auto read = winCall<decltype(GetCommState)>(kernel32, "GetCommState", port, &line);
  if (!read) return fail(read.error());
  line.BaudRate = baud;
  // The flags word that follows the baud rate: binary mode only, so no parity check, no
  // flow control of either kind, and DTR and RTS held off.
  static_assert(sizeof(DCB) == 28);
  const DWORD binaryOnly = 1;
  // The flags are bit-fields, which offsetof cannot address, so the word is reached by stepping
  // past BaudRate.
  std::memcpy(reinterpret_cast<std::byte*>(&line) + offsetof(DCB, BaudRate) + sizeof(DWORD),
              &binaryOnly, sizeof binaryOnly);
  line.ByteSize = 8;
  line.Parity = NOPARITY;
  line.StopBits = ONESTOPBIT;
  auto set = winCall<decltype(SetCommState)>(kernel32, "SetCommState", port, &line);
  if (!set) return fail(set.error());
  // Only the constant part of the write limit is set, so it is 2000 ms whatever the length.
  COMMTIMEOUTS limits{0, 0, 0, 0, serialWriteLimitMilliseconds};
  auto limited = winCall<decltype(SetCommTimeouts)>(kernel32, "SetCommTimeouts", port, &limits);
  if (!limited) return fail(limited.error());

  DWORD written = 0;
  if (!WriteFile(port, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) {
    return fail(lastOSError());
  }
  return written;
}

}  // namespace talvek::platform
