#include "updater/update_records.h"

#include <gtest/gtest.h>

#include "platform/test_support.h"

namespace talvek {
namespace {

using platform::readBytes;
using platform::testFolder;
using platform::writeBytes;

TEST(UpdateRecords, SafeDirectoryAcceptsRealFoldersOnly) {
  testFolder folder;
  std::filesystem::create_directories(folder / "a" / "b");
  writeBytes(folder / "plain", "file");

  EXPECT_TRUE(updateSafeDirectory(folder / "a" / "b"));
  EXPECT_TRUE(updateSafeDirectory(folder / "a" / "b" / ".." / "b"));

  auto file = updateSafeDirectory(folder / "plain");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "Linked update folders are not allowed.");

  auto missing = updateSafeDirectory(folder / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Update folder is unavailable: "))
      << missing.error().text;
  EXPECT_NE(missing.error().code, 0);
}

TEST(UpdateRecords, WrittenRecordReadsBackAndLeavesNoTemporaryFile) {
  testFolder folder;
  auto path = folder / "record.json";
  ASSERT_TRUE(writeUpdateJSON(path, {{"version", "6.7.0"}, {"dark", true}}));
  EXPECT_EQ(readBytes(path), R"({"dark":true,"version":"6.7.0"})");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});

  bool dark = false;
  std::string version;
  ASSERT_TRUE(readUpdateJSON(path, {{"Dark", dark}, {"VERSION", version}}));
  EXPECT_TRUE(dark);
  EXPECT_EQ(version, "6.7.0");
}

TEST(UpdateRecords, WritingIntoAMissingFolderFails) {
  testFolder folder;
  EXPECT_FALSE(writeUpdateJSON(folder / "absent" / "record.json", {{"dark", true}}));
  EXPECT_TRUE(folder.names().empty());
}

TEST(UpdateRecords, ReadingRefusesMissingMalformedAndOversizedRecords) {
  testFolder folder;
  bool dark = false;
  EXPECT_FALSE(readUpdateJSON(folder / "absent.json", {{"dark", dark}}));

  writeBytes(folder / "malformed.json", "{\"dark\":");
  EXPECT_FALSE(readUpdateJSON(folder / "malformed.json", {{"dark", dark}}));

  writeBytes(folder / "wrong.json", "{\"dark\":\"yes\"}");
  EXPECT_FALSE(readUpdateJSON(folder / "wrong.json", {{"dark", dark}}));

  std::filesystem::create_directory(folder / "folder.json");
  EXPECT_FALSE(readUpdateJSON(folder / "folder.json", {{"dark", dark}}));

  // The largest record accepted is 2097151 bytes.
  const std::string head = "{\"dark\":true,\"pad\":\"";
  const std::string tail = "\"}";
  std::string largest = head + std::string(2097151 - head.size() - tail.size(), 'x') + tail;
  writeBytes(folder / "largest.json", largest);
  ASSERT_TRUE(readUpdateJSON(folder / "largest.json", {{"dark", dark}}));
  EXPECT_TRUE(dark);

  writeBytes(folder / "large.json", head + "x" + largest.substr(head.size()));
  auto large = readUpdateJSON(folder / "large.json", {{"dark", dark}});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "Update metadata is too large.");
}

}  // namespace
}  // namespace talvek
