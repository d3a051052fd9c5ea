/*
 * Tests the record functions on behaviour shared by the systems: which folders are accepted, how a
 * record is written and read back, the size limit, the space rule and failed replacements. The
 * last test lets a writer and a reader work on one file at the same time. Several tests compare
 * the whole list of names in the folder, so a forgotten temporary file fails them too.
 */
#include "updater/update_records.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <limits>
#include <thread>

#include "platform/platform_fixture.h"
#include "updater/update_records_fixture.h"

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
  // The dots are cleaned away before the walk, so this is the same folder as above.
  EXPECT_TRUE(updateSafeDirectory(folder / "a" / "b" / ".." / "b"));

  auto file = updateSafeDirectory(folder / "plain");
  ASSERT_FALSE(file);
  // A plain file gets the same text as a link, because the rule asks only whether each step is a
  // folder.
  EXPECT_EQ(file.error().text, "Linked update folders are not allowed.");

  auto missing = updateSafeDirectory(folder / "absent");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Update folder is unavailable: "))
      << missing.error().text;
  // The added prefix must not cost the error its system code.
  EXPECT_NE(missing.error().code, 0);
}

TEST(UpdateRecords, WrittenRecordReadsBackAndLeavesNoTemporaryFile) {
  testFolder folder;
  auto path = folder / "record.json";
  ASSERT_TRUE(writeUpdateJSON(path, {{"version", "6.7.0"}, {"dark", true}}));
  // The members come out sorted: dark stands before version although it was given second.
  EXPECT_EQ(readBytes(path), R"({"dark":true,"version":"6.7.0"})");
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});

  bool dark = false;
  std::string version;
  // The names differ from the file in case only, and the members are still found.
  ASSERT_TRUE(readUpdateJSON(path, {{"Dark", dark}, {"VERSION", version}}));
  EXPECT_TRUE(dark);
  EXPECT_EQ(version, "6.7.0");
}

TEST(UpdateRecords, WritingIntoAMissingFolderFails) {
  testFolder folder;
  EXPECT_FALSE(writeUpdateJSON(folder / "absent" / "record.json", {{"dark", true}}));
  // The missing folder is not created on the way to the failure.
  EXPECT_TRUE(folder.names().empty());
}

TEST(UpdateRecords, ReadingRefusesMissingMalformedAndOversizedRecords) {
  testFolder folder;
  bool dark = false;
  EXPECT_FALSE(readUpdateJSON(folder / "absent.json", {{"dark", dark}}));

  writeBytes(folder / "malformed.json", "{\"dark\":");
  EXPECT_FALSE(readUpdateJSON(folder / "malformed.json", {{"dark", dark}}));

  // Well-formed JSON, but a string cannot fill a bool.
  writeBytes(folder / "wrong.json", "{\"dark\":\"yes\"}");
  EXPECT_FALSE(readUpdateJSON(folder / "wrong.json", {{"dark", dark}}));

  std::filesystem::create_directory(folder / "folder.json");
  EXPECT_FALSE(readUpdateJSON(folder / "folder.json", {{"dark", dark}}));

  // The largest record accepted is 2097151 bytes.
  const std::string head = "{\"dark\":true,\"pad\":\"";
  const std::string tail = "\"}";
  // Head and tail take 20 and 2 bytes, so 2097129 bytes of padding make exactly 2097151.
  std::string largest = head + std::string(2097151 - head.size() - tail.size(), 'x') + tail;
  writeBytes(folder / "largest.json", largest);
  ASSERT_TRUE(readUpdateJSON(folder / "largest.json", {{"dark", dark}}));
  EXPECT_TRUE(dark);

  // One more x in the padding makes 2097152 bytes. The text is still valid JSON, so only its size
  // can be the reason for the refusal.
  writeBytes(folder / "large.json", head + "x" + largest.substr(head.size()));
  auto large = readUpdateJSON(folder / "large.json", {{"dark", dark}});
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "Update metadata is too large.");
}

TEST(UpdateRecords, SpaceShortfallIsGivenInWholeMebibytesRoundedUp) {
  constexpr std::uint64_t mib = 1048576;
  struct spaceCase {
    std::uint64_t available;
    std::int64_t needed;
    const char* error;  // nullptr: accepted
  };
  // The rows sit on the edges of the rounding. The largest needed value, 2^63 - 1, checks that
  // rounding up does not overflow: it gives 2^43 = 8796093022208.
  const spaceCase cases[] = {
      {10 * mib, 20 * mib, "Free at least 10 MB on this drive for the update."},
      {20 * mib - 1, 20 * mib, "Free at least 1 MB on this drive for the update."},
      {0, 1, "Free at least 1 MB on this drive for the update."},
      {0, mib + 1, "Free at least 2 MB on this drive for the update."},
      {0, std::numeric_limits<std::int64_t>::max(),
       "Free at least 8796093022208 MB on this drive for the update."},
      {20 * mib, 20 * mib, nullptr},
      {0, 0, nullptr},
  };
  for (const auto& c : cases) {
    auto rule = updateSpaceRule(c.available, c.needed);
    if (!c.error) {
      EXPECT_TRUE(rule) << c.available << " " << c.needed;
    } else {
      ASSERT_FALSE(rule) << c.available << " " << c.needed;
      EXPECT_EQ(rule.error().text, c.error);
    }
  }
}

TEST(UpdateRecords, AvailableSpaceAsksTheVolume) {
  testFolder folder;
  EXPECT_TRUE(updateAvailableSpace(folder.path(), 1));
  // Asks for far more than a volume has free, to get the shortfall message without knowing the
  // real number.
  auto huge = updateAvailableSpace(folder.path(), std::numeric_limits<std::int64_t>::max());
  ASSERT_FALSE(huge);
  EXPECT_TRUE(huge.error().text.starts_with("Free at least ")) << huge.error().text;
  auto missing = updateAvailableSpace(folder / "absent", 1);
  ASSERT_FALSE(missing);
  // Here the query itself fails, so the error carries the system's code instead of the shortfall
  // text.
  EXPECT_NE(missing.error().code, 0);
}

TEST(UpdateRecords, AFailedRenameKeepsTheOldRecordAndNoTemporaryFile) {
  testFolder folder;
  // A non-empty folder in the record's place cannot be replaced by a file.
  std::filesystem::create_directories(folder / "record.json" / "inside");
  // The parent folder passes its check, so the write gets as far as the replacement before it
  // fails.
  EXPECT_FALSE(writeUpdateJSON(folder / "record.json", {{"dark", true}}));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "record.json" / "inside"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

TEST(UpdateRecords, ReadersSeeOnlyCompleteRecordsWhileOneIsRewritten) {
  testFolder folder;
  auto path = folder / "record.json";
  ASSERT_TRUE(writeUpdateJSON(path, largeRecord('a')));

  // The only variable both threads use while they run. The count and the errors of the writer are
  // plain, so they are read only after the join.
  std::atomic<bool> done = false;
  int written = 0;
  std::vector<error> writeErrors;
  std::thread writer([&] {
    // Windows refuses a replacement while the reader holds the file, so the writer goes
    // on until it has replaced the record 40 times (with a bound, should it never get in).
    for (int attempt = 0; written < 40 && attempt < 20000; ++attempt) {
      // The first attempt writes b over the initial a, and the fill then changes with each
      // attempt.
      auto wrote = writeUpdateJSON(path, largeRecord(attempt % 2 ? 'a' : 'b'));
      if (wrote)
        ++written;
      else
        writeErrors.push_back(wrote.error());
    }
    done = true;
  });
  int complete = 0;
  std::vector<error> readErrors;
  while (!done) {
    auto read = readLargeRecord(path);
    if (read)
      ++complete;
    else
      readErrors.push_back(read.error());
    // Gives the writer a chance to get in between two reads.
    std::this_thread::yield();
  }
  writer.join();

  // Without a success on each side, the checks of the errors below would prove nothing.
  EXPECT_GT(written, 0);
  EXPECT_GT(complete, 0);
  // Windows refuses to replace a file a reader holds open, and a reader may meet the
  // moment of the replacement: such attempts fail with the system's error (a code).
  // A reader never gets a partial or mixed record, which would fail without one.
  for (const auto& e : readErrors) EXPECT_NE(e.code, 0) << e.text;
  for (const auto& e : writeErrors) EXPECT_NE(e.code, 0) << e.text;
#ifndef _WIN32
  // Elsewhere a rename succeeds while a reader has the old file open, so neither side may fail
  // even once.
  EXPECT_TRUE(writeErrors.empty());
  EXPECT_TRUE(readErrors.empty());
#endif
  // With both threads done, the record left by the last replacement must be whole as well.
  EXPECT_TRUE(readLargeRecord(path));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"record.json"});
}

}  // namespace
}  // namespace talvek
