/*
 * Checks on Windows that a verified file stays readable while other handles cannot write, delete
 * or rename it until the locks are released.
 */
#include <windows.h>

#include "package/package_lock_fixture.h"

namespace talvek {
namespace {

TEST_F(LockedPackage, OthersMayReadButNotWriteDeleteOrRename) {
  EXPECT_EQ(readBack(), content);

  // This handle shares both reading and writing, so a sharing violation must come from the handle
  // that is already open.
  HANDLE writer = CreateFileW(locked().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  if (writer != INVALID_HANDLE_VALUE) CloseHandle(writer);

  EXPECT_FALSE(DeleteFileW(locked().c_str()));
  auto moved = root / "_internal" / "moved.fpk";
  EXPECT_FALSE(MoveFileW(locked().c_str(), moved.c_str()));

  releasePackageLocks();
  EXPECT_TRUE(DeleteFileW(locked().c_str()));
}

}  // namespace
}  // namespace talvek
