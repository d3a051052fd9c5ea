/*
 * Tests the sharing rules, the link detection and the error reports of the Windows file functions
 * on real files. A helper plays the part of another program by opening the same path a second time
 * and returning the system's code, which the tests compare with the expected refusal.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include "platform/file.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

// Opens the path the way another program would, and reports the system's error code.
DWORD openBySomeoneElse(const std::filesystem::path& path, DWORD access) {
  // Sharing is checked for each open and not for each process, so the test meets the same refusal
  // as another program would. All three share flags are given, so that a conflict comes from the
  // access asked for and not from this side's sharing.
  HANDLE h =
      CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return GetLastError();
  CloseHandle(h);
  return ERROR_SUCCESS;
}

TEST(FileWin, WhileOpenOthersMayOnlyRead) {
  testFolder folder;
  auto path = folder / "verified.dll";
  writeBytes(path, "code");
  {
    // The result lives only in this block, so the delete after it shows that the lock ends with
    // the handle.
    auto held = openForReadingNoFollow(path);
    ASSERT_TRUE(held) << held.error().text;
    EXPECT_EQ(openBySomeoneElse(path, GENERIC_READ), ERROR_SUCCESS);
    EXPECT_EQ(openBySomeoneElse(path, GENERIC_WRITE), ERROR_SHARING_VIOLATION);
    // Deleting and renaming both need DELETE access, which is why the next two calls must fail as
    // well.
    EXPECT_EQ(openBySomeoneElse(path, DELETE), ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(DeleteFileW(path.c_str()));
    EXPECT_FALSE(MoveFileW(path.c_str(), (folder / "moved.dll").c_str()));
    EXPECT_EQ(readBytes(path), "code");
  }
  EXPECT_TRUE(DeleteFileW(path.c_str()));
}

TEST(FileWin, SymbolicLinkIsReportedAsALink) {
  testFolder folder;
  writeBytes(folder / "target", "data");
  bool created = CreateSymbolicLinkW((folder / "link").c_str(), (folder / "target").c_str(),
                                     SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  // Windows without developer mode refuses an unelevated caller; Wine 8 reports success
  // but creates nothing (it has no reparse points).
  if (!created || GetFileAttributesW((folder / "link").c_str()) == INVALID_FILE_ATTRIBUTES) {
    GTEST_SKIP() << "this system cannot create a symbolic link here";
  }
  auto opened = openForReadingNoFollow(folder / "link");
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->identity.kind, fileKind::link);
  EXPECT_FALSE(opened->handle.isOpen());
  // The target is a regular file, so the kind link shows that the link was not followed.
  EXPECT_EQ(pathIdentity(folder / "link")->kind, fileKind::link);
}

TEST(FileWin, ErrorsCarryTheWindowsCodeAndText) {
  testFolder folder;
  auto opened = openForReadingNoFollow(folder / "missing");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().code, ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(opened.error().text.empty());
  // Windows ends its message texts with a line break, which must not reach the stored text.
  EXPECT_NE(opened.error().text.back(), '\n');
}

}  // namespace
}  // namespace talvek::platform
