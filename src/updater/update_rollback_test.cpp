/*
 * Exercises the rollback and the folder deletion on real temporary folders. The rollback tests lay
 * out an install root as a set of small files whose text says which version they belong to, run
 * the rollback, and read the files back. The deletion tests check refusals as closely as
 * successes: after a refusal the files must still be there with their contents.
 */
#include "updater/update_rollback.h"

#include <gtest/gtest.h>

#include "updater/update_apply_fixture.h"

namespace talvek {
namespace {

using applyFixture::installedFiles;
using platform::readBytes;
using platform::testFolder;
using platform::writeBytes;
namespace fs = std::filesystem;

// Creates the parent folders as well, so a test can describe a whole tree by its file paths alone.
void put(const fs::path& path, const std::string& data) {
  fs::create_directories(path.parent_path());
  writeBytes(path, data);
}

// The expected result of each rollback below. The new version in the table has no lib/a.py, so a
// rollback that merely overwrote core.fpk would be caught by the missing file.
const std::map<std::string, std::string> previous = {{"TALVEK POS.exe", "old launcher"},
                                                     {"_internal/core.fpk", "old core"},
                                                     {"_internal/lib/a.py", "old a"}};

// The install root at each point where an archive update (or its rollback) can be cut
// short; every one of them rolls back to exactly the previous version, also when the
// rollback runs a second time.
TEST(RollbackPOSUpdate, RestoresThePreviousVersionFromEveryInterruptedState) {
  struct state {
    const char* name;
    std::map<std::string, std::string> files;  // relative to the install root
  };
  // The states follow the order of the work: backup, new _internal, new launcher, then the
  // rollback's own steps. In "new _internal in place", for example, the new core goes to
  // failed-internal, the old core and a.py come back, and the launcher is left alone because the
  // backup holds none. The .keep file is there only because the map lists files, and an empty
  // backup folder needs one to exist.
  const state states[] = {
      {"untouched", previous},
      {"backup folder made",
       {{"TALVEK POS.exe", "old launcher"},
        {"_internal/core.fpk", "old core"},
        {"_internal/lib/a.py", "old a"},
        {".talvek-update-backup/.keep", ""}}},
      {"previous _internal backed up",
       {{"TALVEK POS.exe", "old launcher"},
        {".talvek-update-backup/_internal/core.fpk", "old core"},
        {".talvek-update-backup/_internal/lib/a.py", "old a"},
        {".talvek-update-stage/_internal/core.fpk", "new core"}}},
      {"new _internal in place",
       {{"TALVEK POS.exe", "old launcher"},
        {"_internal/core.fpk", "new core"},
        {".talvek-update-backup/_internal/core.fpk", "old core"},
        {".talvek-update-backup/_internal/lib/a.py", "old a"},
        {".talvek-update-stage/TALVEK POS.exe", "new launcher"}}},
      {"launcher replaced",
       {{"TALVEK POS.exe", "new launcher"},
        {"_internal/core.fpk", "new core"},
        {".talvek-update-backup/TALVEK POS.exe", "old launcher"},
        {".talvek-update-backup/_internal/core.fpk", "old core"},
        {".talvek-update-backup/_internal/lib/a.py", "old a"}}},
      {"rollback set the new _internal aside",
       {{"TALVEK POS.exe", "new launcher"},
        {".talvek-update-stage/failed-internal/core.fpk", "new core"},
        {".talvek-update-backup/TALVEK POS.exe", "old launcher"},
        {".talvek-update-backup/_internal/core.fpk", "old core"},
        {".talvek-update-backup/_internal/lib/a.py", "old a"}}},
      {"rollback restored _internal",
       {{"TALVEK POS.exe", "new launcher"},
        {"_internal/core.fpk", "old core"},
        {"_internal/lib/a.py", "old a"},
        {".talvek-update-stage/failed-internal/core.fpk", "new core"},
        {".talvek-update-backup/TALVEK POS.exe", "old launcher"}}},
      {"launcher missing from the root",
       {{"_internal/core.fpk", "old core"},
        {"_internal/lib/a.py", "old a"},
        {".talvek-update-backup/TALVEK POS.exe", "old launcher"}}},
  };
  for (const auto& s : states) {
    testFolder folder;
    fs::path root = folder / "root";
    fs::create_directories(root);
    for (const auto& [path, data] : s.files) put(root / path, data);
    // The first run empties the backup of _internal and the launcher but leaves any
    // failed-internal in the stage. The second run must still succeed, as that leftover matters
    // only while the backup holds an _internal.
    for (int run = 1; run <= 2; ++run) {
      auto rolledBack = rollbackPOSUpdate(root);
      ASSERT_TRUE(rolledBack) << s.name << ": " << rolledBack.error().text;
      EXPECT_EQ(installedFiles(root), previous) << s.name << ", run " << run;
    }
  }
}

TEST(RollbackPOSUpdate, ALeftoverFailedInternalStopsTheRollback) {
  testFolder folder;
  fs::path root = folder / "root";
  put(root / "TALVEK POS.exe", "new launcher");
  put(root / "_internal/core.fpk", "new core");
  put(root / ".talvek-update-backup/_internal/core.fpk", "old core");
  // Left from an earlier rollback, this occupies the place where the new _internal would have to
  // go.
  put(root / ".talvek-update-stage/failed-internal/core.fpk", "older failure");
  auto rolledBack = rollbackPOSUpdate(root);
  ASSERT_FALSE(rolledBack);
  EXPECT_EQ(rolledBack.error().text, "Unfinished rollback needs recovery.");
  // The refusal comes before any move, so all three copies of core.fpk keep their own text.
  EXPECT_EQ(readBytes(root / "_internal/core.fpk"), "new core");
  EXPECT_EQ(readBytes(root / ".talvek-update-backup/_internal/core.fpk"), "old core");
  EXPECT_EQ(readBytes(root / ".talvek-update-stage/failed-internal/core.fpk"), "older failure");
}

TEST(RollbackReleaseUpdate, ChoosesTheRollbackByFormat) {
  testFolder folder;
  put(folder / "TALVEK POS.exe", "new launcher");
  put(folder / ".talvek-update-backup/TALVEK POS.exe", "old launcher");
  // Three different launcher texts show which backup the restored one came from.
  put(folder / ".talvek-setup-backup/TALVEK POS.exe", "launcher before the setup");
  // The setup formats restore what the setup kept, and leave the archive backup alone.
  for (const char* format : {"inno-setup", "inno-setup-zip"}) {
    SCOPED_TRACE(format);
    releaseInfo setup{.format = format};
    EXPECT_EQ(releaseBackupFolderName(setup), ".talvek-setup-backup");
    ASSERT_TRUE(rollbackReleaseUpdate(folder.path(), setup));
    EXPECT_EQ(readBytes(folder / "TALVEK POS.exe"), "launcher before the setup");
    EXPECT_EQ(readBytes(folder / ".talvek-update-backup/TALVEK POS.exe"), "old launcher");
    // The first pass leaves the expected launcher in the root, so without this reset the second
    // format would pass even if its rollback did nothing. The setup backup is filled again and the
    // stage folder removed for the same fresh start.
    put(folder / ".talvek-setup-backup/TALVEK POS.exe", "launcher before the setup");
    fs::remove_all(folder / ".talvek-update-stage");
    put(folder / "TALVEK POS.exe", "new launcher");
  }
  // With the setup backup gone, only the archive backup can supply the old launcher.
  fs::remove_all(folder / ".talvek-setup-backup");
  // The default format is neither of the two setup names, so this release takes the archive path.
  releaseInfo archive;
  EXPECT_EQ(releaseBackupFolderName(archive), ".talvek-update-backup");
  ASSERT_TRUE(rollbackReleaseUpdate(folder.path(), archive));
  EXPECT_EQ(readBytes(folder / "TALVEK POS.exe"), "old launcher");
}

TEST(RemoveOwnedUpdateFolder, RemovesOnlyTheUpdaterFolders) {
  testFolder folder;
  for (const char* name : {".talvek-update-stage", ".talvek-update-backup", ".talvek-setup-backup",
                           "_internal", "other"})
    put(folder / name / "deep" / "file.txt", name);

  // Covers real folders the updater does not own, path forms that would lead to the root or
  // outside it, a path inside an owned folder, and an owned name in another letter case.
  for (const char* name : {"_internal", "other", "", ".", "..", ".talvek-update-stage/deep",
                           ".talvek-update-stage/..", ".TALVEK-UPDATE-STAGE"}) {
    auto refused = removeOwnedUpdateFolder(folder.path(), name);
    ASSERT_FALSE(refused) << name;
    EXPECT_EQ(refused.error().text, "Invalid updater cleanup target.") << name;
  }
  // All five folders made above are still there after the refusals.
  EXPECT_EQ(folder.names().size(), 5u);

  for (const char* name :
       {".talvek-update-stage", ".talvek-update-backup", ".talvek-setup-backup"}) {
    ASSERT_TRUE(removeOwnedUpdateFolder(folder.path(), name)) << name;
    EXPECT_FALSE(fs::exists(folder / name)) << name;
    // The second call finds the folder gone and must report success, so a repeated cleanup does
    // not fail.
    EXPECT_TRUE(removeOwnedUpdateFolder(folder.path(), name)) << "missing " << name;
  }
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"_internal", "other"}));
  EXPECT_EQ(readBytes(folder / "_internal/deep/file.txt"), "_internal");

  // A missing updater folder is success, but a missing root is an error.
  EXPECT_FALSE(removeOwnedUpdateFolder(folder / "absent", ".talvek-update-stage"));
  // Here the stage name exists as a plain file, which must be refused and kept.
  put(folder / "not-a-folder/.talvek-update-stage", "file");
  EXPECT_FALSE(removeOwnedUpdateFolder(folder / "not-a-folder", ".talvek-update-stage"));
  EXPECT_TRUE(fs::exists(folder / "not-a-folder/.talvek-update-stage"));
}

TEST(RemoveOwnedUpdateFolder, ALinkAnywhereInsideKeepsTheWholeFolder) {
  testFolder folder;
  put(folder / "precious/data.txt", "keep");
  // The link will sit in a/b, with one file above it and one in a folder beside it. Whichever of
  // them the walk meets before the link, both must survive, since deletion starts only after the
  // whole tree has been examined.
  fs::path stage = folder / "root" / ".talvek-update-stage";
  put(stage / "a/first.txt", "1");
  put(stage / "a/b/c/last.txt", "2");
  std::error_code failed;
  // Creating links can need a privilege the test account lacks, so a failure here skips the test
  // instead of failing it.
  fs::create_directory_symlink(folder / "precious", stage / "a" / "b" / "link", failed);
  if (failed) GTEST_SKIP() << "links cannot be made here: " << failed.message();

  auto refused = removeOwnedUpdateFolder(folder / "root", ".talvek-update-stage");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Linked updater cleanup entries refused.");
  EXPECT_EQ(readBytes(stage / "a/first.txt"), "1");
  EXPECT_EQ(readBytes(stage / "a/b/c/last.txt"), "2");
  // The link's target lies outside the root, and its file must survive too.
  EXPECT_EQ(readBytes(folder / "precious/data.txt"), "keep");

  // The folder itself as a link is refused by the folder check.
  fs::create_directories(folder / "root2");
  fs::create_directory_symlink(folder / "precious", folder / "root2" / ".talvek-update-backup");
  auto linked = removeOwnedUpdateFolder(folder / "root2", ".talvek-update-backup");
  ASSERT_FALSE(linked);
  // This text differs from the one for a linked entry, which shows that the refusal came before
  // the walk.
  EXPECT_EQ(linked.error().text, "Linked update folders are not allowed.");
  EXPECT_EQ(readBytes(folder / "precious/data.txt"), "keep");
}

}  // namespace
}  // namespace talvek
