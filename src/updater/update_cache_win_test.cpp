/*
 * Checks on Windows that a folder reached through a junction is refused, both as an install root
 * and as the place of a JSON record. makeJunction builds the junction through the reparse point
 * control code, and the test is skipped where the system cannot do that.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <string>
#include <vector>

#include "updater/update_cache.h"
#include "updater/update_cache_fixture.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

// Makes link a junction (mount point) to the folder target. Wine 8 has no reparse
// points, so this fails there.
bool makeJunction(const std::filesystem::path& link, const std::filesystem::path& target) {
  // A junction is an existing empty folder that is given a reparse point, so the folder has to be
  // made first.
  if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
  // Backup semantics are required to open a folder at all; the reparse flag opens the folder
  // itself and not what it points to.
  HANDLE handle = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  std::wstring substitute = L"\\??\\" + target.wstring();
  std::wstring print = target.wstring();
  // REPARSE_DATA_BUFFER of a mount point: tag, data length, reserved, then four offsets
  // and lengths, then both names with their terminating NULs.
  std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
  // For the target C:\t the names have 8 and 4 characters, so with their NULs they take (9 + 5) *
  // 2 = 28 bytes and the buffer 8 + 8 + 28 = 44.
  std::vector<char> buffer(8 + 8 + names);
  auto put16 = [&](std::size_t at, std::size_t value) {
    auto v = static_cast<std::uint16_t>(value);
    std::memcpy(buffer.data() + at, &v, 2);
  };
  DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(buffer.data(), &tag, 4);
  // The data length leaves out the first 8 bytes: 36 in that example.
  put16(4, 8 + names);
  put16(8, 0);
  // Lengths leave out the NUL while the second offset skips it: in the example the first name is
  // 16 bytes long and the second starts at 18.
  put16(10, substitute.size() * sizeof(wchar_t));
  put16(12, (substitute.size() + 1) * sizeof(wchar_t));
  put16(14, print.size() * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
  std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
              (print.size() + 1) * sizeof(wchar_t));
  DWORD returned = 0;
  bool made = DeviceIoControl(handle, FSCTL_SET_REPARSE_POINT, buffer.data(),
                              static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr);
  CloseHandle(handle);
  return made && (GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT);
}

TEST(UpdateCacheWin, AJunctionAnywhereAboveTheRootIsRefused) {
  updateCacheFixture fixture;
  std::filesystem::create_directories(fixture.folder / "real" / "TALVEK POS");
  if (!makeJunction(fixture.folder / "junction", fixture.folder / "real"))
    GTEST_SKIP() << "this system cannot make a junction (Wine has no reparse points)";
  auto cache = updateCache(fixture.folder / "junction" / "TALVEK POS", "");
  ASSERT_FALSE(cache);
  EXPECT_EQ(cache.error().text, "Linked update folders are not allowed.");
  // Writing a record through the junction must be refused with the same error as the lookup.
  auto record = writeUpdateJSON(fixture.folder / "junction" / "record.json", {{"dark", true}});
  ASSERT_FALSE(record);
  EXPECT_EQ(record.error().text, "Linked update folders are not allowed.");
}

}  // namespace
}  // namespace talvek
