// An updated application whose end its parent cannot collect in time, as one stuck in the
// kernel would be: a tracer outside the install root holds its end until 10 s after it started.
#include <gtest/gtest.h>

#include "updater/update_apply_fixture.h"
#include "updater/update_journal.h"
#include "updater/update_rollback.h"

namespace talvek {
namespace {

using namespace applyFixture;
using namespace std::chrono_literals;

TEST(ApplyPOSUpdate, AnApplicationThatDoesNotEndIsNotRolledBackUnderIt) {
  updateSetup update("never-held");
  EXPECT_EQ(update.apply({.readyLimit = 2s, .endLimit = 1s}),
            "The updated application did not close for rollback. The new application is still "
            "running; reopen POS to recover.");
  // The files stay as they are and the update stays unfinished for the next start.
  EXPECT_EQ(installedFiles(update.root), update.newFiles);
  auto journal = readUpdateJournal(update.cache);
  ASSERT_TRUE(journal);
  EXPECT_EQ(journal->phase, journalLaunching);
  EXPECT_TRUE(update.has("pending.json"));
  EXPECT_FALSE(update.has("last-error.json"));

  // Once it has ended, the recovery puts the previous version back.
  ASSERT_TRUE(rollbackReleaseUpdate(update.root, update.release));
  EXPECT_EQ(installedFiles(update.root), update.oldFiles);
}

}  // namespace
}  // namespace talvek
