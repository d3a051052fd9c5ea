/*
 * Checks the file behaviour that does not depend on the system: identity, positioned reads and
 * writes, appending, renaming, removing and the errors for missing or existing names. Errors are
 * tested through isNotFound and isAlreadyExists, since the codes behind them differ between
 * systems.
 */
#include "platform/file.h"

#include <gtest/gtest.h>

#include "platform/os_error.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

// The span refers to the caller's buffer, so a read in the second argument may fill it before or
// after the span is made; the string is built once both are done.
std::string text(std::span<char> bytes, std::size_t n) { return std::string(bytes.data(), n); }

TEST(File, RegularFileReportsIdentityAndReadsByPositionAndOffset) {
  testFolder folder;
  writeBytes(folder / "data.bin", "hello world");
  writeBytes(folder / "other.bin", "x");

  auto opened = openForReadingNoFollow(folder / "data.bin");
  ASSERT_TRUE(opened) << opened.error().text;
  ASSERT_TRUE(opened->handle.isOpen());
  EXPECT_EQ(opened->identity.kind, fileKind::regular);
  EXPECT_EQ(opened->identity.linkCount, 1u);
  EXPECT_EQ(opened->identity.size, 11u);

  auto byPath = pathIdentity(folder / "data.bin");
  ASSERT_TRUE(byPath) << byPath.error().text;
  EXPECT_EQ(byPath->kind, fileKind::regular);
  EXPECT_TRUE(byPath->sameFile(opened->identity));
  // Both files lie in one folder, so it is the index that has to tell them apart.
  EXPECT_FALSE(pathIdentity(folder / "other.bin")->sameFile(opened->identity));

  char buffer[5];
  file& f = opened->handle;
  EXPECT_EQ(text(buffer, f.read(buffer).value()), "hello");
  EXPECT_EQ(text(buffer, f.readAt(6, buffer).value()), "world");  // leaves the position alone
  // The first read left the position at 5 and readAt(6) did not move it, so this one returns bytes
  // 5 to 9.
  EXPECT_EQ(text(buffer, f.read(buffer).value()), " worl");
  // The file is 11 bytes long: reading at its end, or well past it, gives 0 bytes and no error.
  EXPECT_EQ(f.readAt(11, buffer).value(), 0u);
  EXPECT_EQ(f.readAt(100, buffer).value(), 0u);
}

// Two names for one file must agree on volume and index, whether asked through an open file or by
// path.
TEST(File, HardLinkCountsTwoAndIsTheSameFile) {
  testFolder folder;
  writeBytes(folder / "first", "shared");
  std::filesystem::create_hard_link(folder / "first", folder / "second");

  auto first = openForReadingNoFollow(folder / "first");
  auto second = pathIdentity(folder / "second");
  ASSERT_TRUE(first) << first.error().text;
  ASSERT_TRUE(second) << second.error().text;
  EXPECT_EQ(first->identity.linkCount, 2u);
  EXPECT_EQ(second->linkCount, 2u);
  EXPECT_TRUE(second->sameFile(first->identity));
}

// A folder has to open like a file here, so that the caller can learn its kind from the open
// handle.
TEST(File, FolderReportsKindFolder) {
  testFolder folder;
  auto opened = openForReadingNoFollow(folder.path());
  ASSERT_TRUE(opened) << opened.error().text;
  EXPECT_EQ(opened->identity.kind, fileKind::folder);
  EXPECT_EQ(pathIdentity(folder.path())->kind, fileKind::folder);
}

TEST(File, MissingFileIsTheSystemsNotFoundError) {
  testFolder folder;
  // Windows has separate codes for a missing file and a missing folder on the way to it; both must
  // count as not found.
  for (const auto& path : {folder / "missing", folder / "missing-folder" / "file"}) {
    auto opened = openForReadingNoFollow(path);
    ASSERT_FALSE(opened);
    EXPECT_TRUE(isNotFound(opened.error())) << opened.error().code;
    EXPECT_FALSE(opened.error().text.empty());
    auto followed = openForReading(path);
    ASSERT_FALSE(followed);
    EXPECT_TRUE(isNotFound(followed.error())) << followed.error().code;
    auto identity = pathIdentity(path);
    ASSERT_FALSE(identity);
    EXPECT_TRUE(isNotFound(identity.error())) << identity.error().code;
  }
}

TEST(File, NewFileWritesAtItsPositionAndRefusesAnExistingName) {
  testFolder folder;
  auto created = createNewFile(folder / "new");
  ASSERT_TRUE(created) << created.error().text;
  ASSERT_TRUE(created->write("abcdef"));
  // The first write left the position at 6. Going back to 2 overwrites c and d only, and the bytes
  // after them stay.
  created->seek(2);
  ASSERT_TRUE(created->write("XY"));
  ASSERT_TRUE(created->flush());
  ASSERT_TRUE(created->close());
  EXPECT_EQ(readBytes(folder / "new"), "abXYef");

  auto again = createNewFile(folder / "new");
  ASSERT_FALSE(again);
  EXPECT_TRUE(isAlreadyExists(again.error())) << again.error().code;
}

TEST(File, AppendingAddsToTheEndAcrossOpens) {
  testFolder folder;
  writeBytes(folder / "log", "old\n");
  for (const char* line : {"one\n", "two\n"}) {
    // The file closes at the end of each round, so the second line has to find the end of the file
    // anew instead of relying on a kept position.
    auto log = openForAppend(folder / "log");
    ASSERT_TRUE(log) << log.error().text;
    ASSERT_TRUE(log->write(line));
  }
  EXPECT_EQ(readBytes(folder / "log"), "old\none\ntwo\n");

  // Appending also creates a missing file, which stays empty until something is written.
  auto created = openForAppend(folder / "created");
  ASSERT_TRUE(created) << created.error().text;
  EXPECT_EQ(readBytes(folder / "created"), "");
}

TEST(File, RenameReplacesTheTargetAndRemoveDeletes) {
  testFolder folder;
  writeBytes(folder / "from", "new");
  writeBytes(folder / "to", "old");
  ASSERT_TRUE(renameReplacing(folder / "from", folder / "to"));
  // One name is left: the old target is gone and the source name went with the rename.
  EXPECT_EQ(folder.names(), std::vector<std::string>{"to"});
  EXPECT_EQ(readBytes(folder / "to"), "new");

  ASSERT_TRUE(removeFile(folder / "to"));
  EXPECT_TRUE(folder.names().empty());
  // Removing a missing file is reported, not ignored, so callers that do not mind have to check
  // for it.
  auto again = removeFile(folder / "to");
  ASSERT_FALSE(again);
  EXPECT_TRUE(isNotFound(again.error()));
}

}  // namespace
}  // namespace talvek::platform
