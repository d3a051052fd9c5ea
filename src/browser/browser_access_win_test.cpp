#include <windows.h>
// after windows.h
#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>

#include "app_window/gui_win_fixture.h"
#include "browser/browser_access.h"
#include "platform/platform_fixture.h"
#include "platform/text_win.h"

namespace talvek {
namespace {

std::string folderSDDL(const std::filesystem::path& folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.wstring().c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return {};
  }
  LPWSTR text = nullptr;
  std::string sddl;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION, &text, nullptr)) {
    sddl = platform::utf8Text(text);
    LocalFree(text);
  }
  LocalFree(descriptor);
  return sddl;
}

// Wine accepts the grant but keeps no access lists of its own on files (they follow the
// Unix modes), so on Wine only the merge and write are exercised; on Windows the grant
// is also read back.
TEST(BrowserAccessWindows, GrantsBothGroups) {
  platform::testFolder runtime;
  ASSERT_FALSE(browserHasInheritedReadExecute(folderSDDL(runtime.path())));
  auto granted = ensureBrowserSandboxAccess(runtime.path());
  ASSERT_TRUE(granted) << granted.error().text;
  if (!runningOnWine()) {
    EXPECT_TRUE(browserHasInheritedReadExecute(folderSDDL(runtime.path())));
  }
}

TEST(BrowserAccessWindows, UnreadablePermissionsAreReported) {
  platform::testFolder parent;
  auto problem = ensureBrowserSandboxAccess(parent / "missing");
  ASSERT_FALSE(problem);
  EXPECT_TRUE(problem.error().text.starts_with("Read browser permissions: "))
      << problem.error().text;
  EXPECT_NE(problem.error().code, 0);
}

}  // namespace
}  // namespace talvek
