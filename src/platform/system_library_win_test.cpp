/*
 * Checks that a library comes from the system folder by asking Windows which file holds a function
 * it returned, and that a missing library or export gives null.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "base/case_fold.h"
#include "platform/path_text.h"
#include "platform/system_library.h"

namespace talvek::platform {
namespace {

TEST(SystemLibrary, ComesFromTheSystemFolderByFullPath) {
  const auto& folder = windowsSystemDirectory();
  EXPECT_TRUE(folder.is_absolute());
  EXPECT_TRUE(std::filesystem::is_regular_file(folder / "user32.dll"));

  systemDLL user32("user32.dll");
  auto showBox = user32.function<decltype(MessageBoxW)>("MessageBoxW");
  ASSERT_NE(showBox, nullptr);
  HMODULE loaded = nullptr;
  // The module is found from the function's address, not by name; its count stays unchanged, so
  // there is no reference to release.
  ASSERT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(showBox), &loaded));
  wchar_t path[MAX_PATH];
  DWORD length = GetModuleFileNameW(loaded, path, MAX_PATH);
  // Letter case may differ between the two spellings of the path.
  EXPECT_TRUE(equalFold(utf8FromPath(std::filesystem::path(path, path + length)),
                        utf8FromPath(folder / "user32.dll")));
}

TEST(SystemLibrary, AMissingLibraryOrExportIsNull) {
  systemDLL missing("talvek-no-such-library.dll");
  EXPECT_EQ(missing.function<void()>("Anything"), nullptr);
  systemDLL user32("user32.dll");
  EXPECT_EQ(user32.function<void()>("TalvekNoSuchExport"), nullptr);
}

}  // namespace
}  // namespace talvek::platform
