#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "updater/update_launcher.h"

namespace talvek {
namespace {

// This test program: the x64 build must be refused, the 32-bit one accepted.
TEST(UpdateLauncherWin, ChecksThisRealExecutable) {
  wchar_t path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameW(nullptr, path, MAX_PATH), 0u);
  auto checked = updateX86Launcher(std::filesystem::path(path));
#ifdef _WIN64
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text, "The update must include the universal 32-bit Windows launcher.");
#else
  EXPECT_TRUE(checked);
#endif
}

}  // namespace
}  // namespace talvek
