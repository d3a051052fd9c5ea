/*
 * Runs both launcher checks on small headers built in memory, then the file check on the same
 * headers written to disk. Each row starts from an accepted header and changes one thing, and the
 * expected error text shows which step of the check refused it. Both tables run on every platform;
 * only the last test depends on the target.
 */
#include "updater/update_launcher.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "platform/platform_fixture.h"
#include "updater/update_launcher_fixture.h"

namespace talvek {
namespace {

// Works on its own copy, so a row can change a header inside the table's initializer.
std::string changed(std::string bytes, const std::function<void(std::string&)>& change) {
  change(bytes);
  return bytes;
}

struct row {
  const char* what;
  std::string bytes;
  const char* error;  // "" when accepted
};

// Gives "" for an accepted file, so that success and failure compare with the same column. The
// size passed on is that of the changed bytes.
std::string check(status (*checker)(byteReaderAt&, std::uint64_t), const std::string& bytes) {
  memoryReader reader(bytes);
  auto checked = checker(reader, bytes.size());
  return checked ? "" : checked.error().text;
}

constexpr char invalid[] = "Invalid update launcher.";
constexpr char windowsHeader[] = "Invalid Windows launcher header.";
constexpr char windowsMachine[] = "The update must include the universal 32-bit Windows launcher.";
constexpr char linuxHeader[] = "Invalid Linux launcher header.";
constexpr char linuxMachine[] = "The update must include the 64-bit Linux launcher.";

TEST(UpdateLauncher, WindowsTargetWantsAn386PortableExecutable) {
  // peFile makes 64 + 24 + 224 = 312 bytes, so the last offset that leaves 6 bytes is 306; the row
  // past the end uses 307. An offset of 63 would start inside the 64-byte stub. With 0xFFFFFFFF,
  // adding 6 in 32 bits would wrap to 5 and seem to fit. A wrong signature gives the same text as
  // a wrong machine.
  const row rows[] = {
      {"i386", peFile(0x014C), ""},
      {"x64", peFile(0x8664), windowsMachine},
      {"ARM64", peFile(0xAA64), windowsMachine},
      {"ARM", peFile(0x01C4), windowsMachine},
      {"ELF", elfFile(0x3E), invalid},
      {"short", peFile(0x014C).substr(0, 63), invalid},
      {"no MZ", changed(peFile(0x014C), [](auto& b) { b[1] = 'X'; }), invalid},
      {"PE header inside the stub",
       changed(peFile(0x014C), [](auto& b) { store<std::uint32_t>(b, 60, 63); }), windowsHeader},
      {"PE header past the end",
       changed(
           peFile(0x014C),
           [](auto& b) { store<std::uint32_t>(b, 60, static_cast<std::uint32_t>(b.size() - 5)); }),
       windowsHeader},
      {"PE header at the last place it fits",
       changed(peFile(0x014C),
               [](auto& b) {
                 // Cut to 70 bytes, the file ends right after the machine field, and offset 64
                 // equals 70 - 6.
                 b.resize(64 + 6);
                 store<std::uint32_t>(b, 60, 64);
               }),
       ""},
      {"offset past 4 GiB wraps nothing",
       changed(peFile(0x014C), [](auto& b) { store<std::uint32_t>(b, 60, 0xFFFFFFFF); }),
       windowsHeader},
      {"other signature", changed(peFile(0x014C), [](auto& b) { b[67] = 1; }), windowsMachine},
  };
  for (const auto& r : rows) EXPECT_EQ(check(checkWindowsLauncher, r.bytes), r.error) << r.what;
}

TEST(UpdateLauncher, LinuxTargetWantsA64BitX86Elf) {
  // elfFile makes 120 bytes, a 64-byte header and one 56-byte entry. Two entries need 112 bytes
  // where only 56 are left. The offset 0xFFFFFFFFFFFFFFF0 plus 56 would wrap to 40 and seem to lie
  // inside the file. The AArch64 and i386 rows pass every header test and fail only at the
  // machine.
  const row rows[] = {
      {"x86-64", elfFile(0x3E), ""},
      {"AArch64", elfFile(0xB7), linuxMachine},
      {"i386 machine in a 64-bit header", elfFile(0x03), linuxMachine},
      {"PE", peFile(0x014C), invalid},
      {"short", elfFile(0x3E).substr(0, 63), invalid},
      {"no magic", changed(elfFile(0x3E), [](auto& b) { b[1] = 'e'; }), invalid},
      {"32-bit class", changed(elfFile(0x3E), [](auto& b) { b[4] = 1; }), linuxHeader},
      {"big-endian", changed(elfFile(0x3E), [](auto& b) { b[5] = 2; }), linuxHeader},
      {"program headers past the end",
       changed(elfFile(0x3E), [](auto& b) { store<std::uint16_t>(b, 56, 2); }), linuxHeader},
      {"program header offset past the end",
       changed(elfFile(0x3E), [](auto& b) { store<std::uint64_t>(b, 32, 0xFFFFFFFFFFFFFFF0); }),
       linuxHeader},
      {"no program headers",
       changed(elfFile(0x3E), [](auto& b) { store<std::uint16_t>(b, 56, 0); }), linuxHeader},
      {"odd program header size",
       changed(elfFile(0x3E), [](auto& b) { store<std::uint16_t>(b, 54, 32); }), linuxHeader},
  };
  for (const auto& r : rows) EXPECT_EQ(check(checkLinuxLauncher, r.bytes), r.error) << r.what;
}

// A package built for one target is refused by the other's launcher check.
TEST(UpdateLauncher, ChecksTheFileForThisTarget) {
  platform::testFolder folder;
  platform::writeBytes(folder / "pe.exe", peFile(0x014C));
  platform::writeBytes(folder / "elf.exe", elfFile(0x3E));
#ifdef _WIN32
  EXPECT_TRUE(updateX86Launcher(folder / "pe.exe"));
  EXPECT_EQ(updateX86Launcher(folder / "elf.exe").error().text, invalid);
#else
  EXPECT_TRUE(updateX86Launcher(folder / "elf.exe"));
  EXPECT_EQ(updateX86Launcher(folder / "pe.exe").error().text, invalid);
#endif
  EXPECT_FALSE(updateX86Launcher(folder / "missing.exe"));
}

}  // namespace
}  // namespace talvek
