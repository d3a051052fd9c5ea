#include <gtest/gtest.h>

#include "platform/test_support.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

using platform::readBytes;
using platform::testFolder;
using platform::writeBytes;

TEST(UpdateRecordsLinux, LinksAreRefusedAnywhereOnThePath) {
  testFolder folder;
  std::filesystem::create_directories(folder / "real" / "below");
  std::filesystem::create_directory_symlink(folder / "real", folder / "linked");
  writeBytes(folder / "real" / "record.json", "{\"dark\":true}");
  std::filesystem::create_symlink(folder / "real" / "record.json", folder / "record.json");

  for (auto path : {folder / "linked", folder / "linked" / "below"}) {
    auto safe = updateSafeDirectory(path);
    ASSERT_FALSE(safe) << path;
    EXPECT_EQ(safe.error().text, "Linked update folders are not allowed.");
  }
  EXPECT_FALSE(writeUpdateJSON(folder / "linked" / "record.json", {{"dark", false}}));
  EXPECT_EQ(readBytes(folder / "real" / "record.json"), "{\"dark\":true}");

  bool dark = false;
  EXPECT_FALSE(readUpdateJSON(folder / "record.json", {{"dark", dark}}));
  EXPECT_FALSE(dark);
}

}  // namespace
}  // namespace talvek
