/*
 * Writes journals into temporary cache folders and reads them back, checking the exact bytes on
 * disk, the four fields and the verdict on whether an update is unfinished. Damaged journals are
 * written as raw bytes, past the journal writer.
 */
#include "updater/update_journal.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::readBytes;
using platform::testFolder;
using platform::writeBytes;

TEST(UpdateJournal, WrittenJournalReadsBack) {
  testFolder cache;
  updateJournal written{"C:\\POS", "0123456789abcdef0123456789abcdef", "6.7.0",
                        std::string(journalLaunching)};
  ASSERT_TRUE(writeUpdateJournal(cache.path(), written));
  // The members come out in alphabetical order without spaces, and the single backslash of the
  // path is escaped as two.
  EXPECT_EQ(readBytes(cache / "journal.json"),
            R"({"phase":"launching","root":"C:\\POS","token":"0123456789abcdef0123456789abcdef",)"
            R"("version":"6.7.0"})");

  auto read = readUpdateJournal(cache.path());
  ASSERT_TRUE(read) << read.error().text;
  EXPECT_EQ(read->root, written.root);
  EXPECT_EQ(read->token, written.token);
  EXPECT_EQ(read->version, written.version);
  EXPECT_EQ(read->phase, written.phase);
}

TEST(UpdateJournal, OnlyAReadableJournalOutsideTheRestingPhasesIsUnfinished) {
  struct phaseCase {
    std::string_view phase;
    bool unfinished;
  };
  // The last two rows are no known phases: an empty text and one that differs only in case must
  // both count as unfinished.
  for (auto [phase, unfinished] :
       {phaseCase{journalPreparing, true}, phaseCase{journalReplacing, true},
        phaseCase{journalLaunching, true}, phaseCase{journalCommitted, false},
        phaseCase{journalRolledBack, false}, phaseCase{"", true}, phaseCase{"Committed", true}}) {
    // A fresh folder for each phase keeps a journal of an earlier row from being read by mistake.
    testFolder cache;
    ASSERT_TRUE(writeUpdateJournal(cache.path(), {"/opt/pos", "t", "6.7.0", std::string(phase)}));
    EXPECT_EQ(unfinishedUpdate(*readUpdateJournal(cache.path())), unfinished) << phase;
    auto found = readUnfinishedUpdate(cache.path());
    EXPECT_EQ(found.has_value(), unfinished) << phase;
    if (found) {
      EXPECT_EQ(found->phase, phase);
    }
  }

  testFolder cache;
  EXPECT_FALSE(readUpdateJournal(cache.path()));
  EXPECT_FALSE(readUnfinishedUpdate(cache.path()));
  // The closing brace is missing, as in a file cut short; the phase alone would have counted as
  // unfinished.
  writeBytes(cache / "journal.json", R"({"phase":"replacing")");
  EXPECT_FALSE(readUnfinishedUpdate(cache.path()));
  // Valid JSON, but the phase is a number and not a text.
  writeBytes(cache / "journal.json", R"({"phase":7})");
  EXPECT_FALSE(readUnfinishedUpdate(cache.path()));
}

}  // namespace
}  // namespace talvek
