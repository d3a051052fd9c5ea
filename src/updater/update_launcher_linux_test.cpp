/*
 * Runs the launcher checks on executables made by real toolchains, where the other tests use
 * hand-made headers, and checks that a link to a valid launcher is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/file.h"
#include "platform/platform_fixture.h"
#include "updater/update_launcher.h"

namespace talvek {
namespace {

// Files the toolchains made: this test program, and zlib built by mingw for each
// Windows architecture.
TEST(UpdateLauncherLinux, ChecksRealExecutables) {
  // The link is resolved first because the check does not follow links and would refuse
  // /proc/self/exe itself.
  EXPECT_TRUE(updateX86Launcher(std::filesystem::read_symlink("/proc/self/exe")));

  auto check = [](const char* path) {
    auto file = platform::openForReading(path);
    EXPECT_TRUE(file) << path;
    auto identity = file->identity();
    return checkWindowsLauncher(*file, identity->size);
  };
  EXPECT_TRUE(check("/usr/i686-w64-mingw32/lib/zlib1.dll"));
  EXPECT_EQ(check("/usr/x86_64-w64-mingw32/lib/zlib1.dll").error().text,
            "The update must include the universal 32-bit Windows launcher.");
  // On Linux the file check looks for the ELF magic, so even the accepted 32-bit Windows file
  // fails at its first bytes.
  EXPECT_EQ(updateX86Launcher("/usr/i686-w64-mingw32/lib/zlib1.dll").error().text,
            "Invalid update launcher.");
}

TEST(UpdateLauncherLinux, RefusesALinkToALauncher) {
  platform::testFolder folder;
  std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"),
                                  folder / "TALVEK POS.exe");
  EXPECT_FALSE(updateX86Launcher(folder / "TALVEK POS.exe"));
}

}  // namespace
}  // namespace talvek
