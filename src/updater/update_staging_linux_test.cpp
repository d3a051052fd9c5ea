/*
 * Covers the parts of staging that show only in Linux file modes and symbolic links: the modes
 * given to new folders and files, the mode of a hard-linked launcher, and a stage name already
 * taken by a link. Each test prepares a packageStaging, runs stage() and inspects the file system
 * without following links.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "updater/update_staging_fixture.h"

namespace talvek {
namespace {

using namespace stagingFixture;

mode_t modeOf(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  // The mask drops the file type bits and keeps the permissions with the set-ID and sticky bits,
  // so an unwanted special bit would fail a comparison with 0700 too.
  return st.st_mode & 07777;
}

TEST(StagingLinux, CreatesOwnerOnlyFoldersAndFiles) {
  packageStaging t;
  t.fullPackage();
  ASSERT_EQ(t.stage(), "");
  EXPECT_EQ(modeOf(t.stageFolder), 0700u);
  for (const char* folder : {"_internal", "_internal/python/lib", "_internal/added"})
    EXPECT_EQ(modeOf(t.stageFolder / folder), 0700u) << folder;
  for (const auto& [path, data] : t.expected)
    EXPECT_EQ(modeOf(t.stageFolder / path), path == launcher ? 0700u : 0600u) << path;
}

TEST(StagingLinux, AnUnchangedLinkedLauncherKeepsTheInstalledMode) {
  packageStaging t;
  ::chmod((t.root / launcher).c_str(), 0755);
  t.description["base_version"] = "6.6.0";
  // Not archived, so the staged launcher is a hard link sharing one inode with the installed one.
  // Changing its mode would change the installed file as well, which is why 0755 must survive.
  t.add(launcher, t.installed[launcher], false);
  t.add("_internal/core.fpk", sample(1000, 9));
  ASSERT_EQ(t.stage(), "");
  EXPECT_EQ(modeOf(t.stageFolder / launcher), 0755u);
  EXPECT_EQ(platform::pathIdentity(t.stageFolder / launcher)->linkCount, 2u);
}

TEST(StagingLinux, AStageNameTakenByALinkIsRefusedWithoutFollowingIt) {
  packageStaging t;
  t.fullPackage();
  fs::create_directory(t.folder / "elsewhere");
  fs::create_directory_symlink(t.folder / "elsewhere", t.stageFolder);
  EXPECT_EQ(t.stage(), "An unfinished update staging folder already exists.");
  fs::remove(t.stageFolder);
  // Now the link dangles. A test that followed it would find nothing and take the name for free;
  // symlink_status sees the link itself.
  fs::create_directory_symlink(t.folder / "missing", t.stageFolder);
  EXPECT_EQ(t.stage(), "An unfinished update staging folder already exists.");
  EXPECT_TRUE(fs::is_empty(t.folder / "elsewhere"));
}

}  // namespace
}  // namespace talvek
