#pragma once

// Launcher headers for the tests of the launcher check and of staging (header-only).

#include <cstdint>
#include <string>

namespace talvek {

template <class T>
inline void store(std::string& bytes, std::size_t offset, T value) {
  for (std::size_t i = 0; i < sizeof(T); ++i)
    bytes[offset + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// An MZ stub whose PE header (signature and machine) follows at offset 64.
inline std::string peFile(std::uint16_t machine) {
  std::string bytes(64 + 24 + 224, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  store<std::uint32_t>(bytes, 60, 64);
  bytes.replace(64, 4, std::string("PE\0\0", 4));
  store(bytes, 68, machine);
  return bytes;
}

// An ELF header with one program header right after it.
inline std::string elfFile(std::uint16_t machine) {
  std::string bytes(64 + 56, '\0');
  bytes.replace(0, 4,
                "\x7f"
                "ELF");
  bytes[4] = 2;  // 64-bit
  bytes[5] = 1;  // little-endian
  bytes[6] = 1;
  store<std::uint16_t>(bytes, 16, 2);  // executable
  store(bytes, 18, machine);
  store<std::uint64_t>(bytes, 32, 64);
  store<std::uint16_t>(bytes, 52, 64);
  store<std::uint16_t>(bytes, 54, 56);
  store<std::uint16_t>(bytes, 56, 1);
  return bytes;
}

// The smallest launcher file this target accepts.
inline std::string targetLauncherFile() {
#ifdef _WIN32
  return peFile(0x014C);
#else
  return elfFile(0x3E);
#endif
}

}  // namespace talvek
