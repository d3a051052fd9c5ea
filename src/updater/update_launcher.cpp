/*
 * Decides from a few header fields whether a file is a launcher for the Windows or the Linux
 * target. Both checks read through byteReaderAt and take the file size from the caller, so they
 * can run on any platform and on bytes in memory; only updateX86Launcher opens a file and picks
 * the check at compile time. Offsets taken from the file are compared with its size before they
 * are used.
 */
#include "updater/update_launcher.h"

#include <array>
#include <string_view>

#include "base/buffered_reader.h"
#include "package/package_integrity.h"

namespace talvek {
namespace {

constexpr std::size_t headerSize = 64;
constexpr char invalidLauncher[] = "Invalid update launcher.";

// Exactly into.size() bytes at offset, or false.
bool readFully(byteReaderAt& file, std::uint64_t offset, std::span<char> into) {
  std::size_t done = 0;
  while (done < into.size()) {
    // One read may return fewer bytes than asked for, so the loop goes on behind what it has; a
    // read of 0 bytes means the end of the file.
    auto n = file.readAt(offset + done, into.subspan(done));
    if (!n || *n == 0) return false;
    done += *n;
  }
  return true;
}

}  // namespace

status checkWindowsLauncher(byteReaderAt& file, std::uint64_t size) {
  std::array<char, headerSize> header;
  if (!readFully(file, 0, header) || header[0] != 'M' || header[1] != 'Z')
    return fail(invalidLauncher);
  const std::uint64_t peOffset = loadLittleEndian<std::uint32_t>(header.data() + 60);
  // The size is tested before the subtraction, which would wrap below 6. With 70 bytes the last
  // offset allowed is 64, leaving room for the signature and the machine.
  if (peOffset < headerSize || size < 6 || peOffset > size - 6)
    return fail("Invalid Windows launcher header.");
  std::array<char, 6> pe;
  if (!readFully(file, peOffset, pe) ||
      std::string_view(pe.data(), 4) != std::string_view("PE\0\0", 4) ||
      loadLittleEndian<std::uint16_t>(pe.data() + 4) != 0x014C)
    return fail("The update must include the universal 32-bit Windows launcher.");
  return {};
}

status checkLinuxLauncher(byteReaderAt& file, std::uint64_t size) {
  std::array<char, headerSize> header;
  if (!readFully(file, 0, header) || std::string_view(header.data(), 4) !=
                                         "\x7f"
                                         "ELF")
    return fail(invalidLauncher);
  constexpr char elf64 = 2;
  constexpr char littleEndian = 1;
  constexpr std::uint16_t programHeaderSize = 56;
  const std::uint64_t tableOffset = loadLittleEndian<std::uint64_t>(header.data() + 32);
  const std::uint16_t entrySize = loadLittleEndian<std::uint16_t>(header.data() + 54);
  const std::uint16_t entryCount = loadLittleEndian<std::uint16_t>(header.data() + 56);
  // Widened before multiplying, so that 65535 * 65535 cannot overflow.
  const std::uint64_t tableSize = std::uint64_t{entrySize} * entryCount;
  // Subtracting after the offset test avoids a sum that could wrap: with 120 bytes and offset 64,
  // one entry of 56 bytes just fits and two do not.
  if (header[4] != elf64 || header[5] != littleEndian || entrySize != programHeaderSize ||
      entryCount == 0 || tableOffset < headerSize || tableOffset > size ||
      tableSize > size - tableOffset)
    return fail("Invalid Linux launcher header.");
  if (loadLittleEndian<std::uint16_t>(header.data() + 18) != 0x3E)
    return fail("The update must include the 64-bit Linux launcher.");
  return {};
}

status updateX86Launcher(const std::filesystem::path& path) {
  auto file = openVerifiedFile(path);
  if (!file) return fail(file.error());
  auto identity = file->identity();
  if (!identity) return fail(identity.error());
#ifdef _WIN32
  return checkWindowsLauncher(*file, identity->size);
#else
  return checkLinuxLauncher(*file, identity->size);
#endif
}

}  // namespace talvek
