/*
 * Replaces the download, the record and a parent of the cache folder in turn by symbolic links to
 * sound originals, and expects readQueuedUpdate to refuse each one.
 */
#include <gtest/gtest.h>

#include "updater/queued_update.h"
#include "updater/queued_update_fixture.h"

namespace talvek {
namespace {

TEST(QueuedUpdateLinux, LinkedRecordsAndDownloadsAreRefused) {
  queuedFixture f;
  f.write({});
  // The target keeps its 4096 bytes, so the link is the only thing that can fail the check.
  std::filesystem::rename(f.cache / "release.zip", f.folder / "release.zip");
  std::filesystem::create_symlink(f.folder / "release.zip", f.cache / "release.zip");
  auto linkedZip = readQueuedUpdate(f.cache, f.root, keyText(), now);
  ASSERT_FALSE(linkedZip.outcome);
  EXPECT_EQ(linkedZip.outcome.error().text, "The queued update download is incomplete.");

  // The download is still a link, but the record is read before it; the empty manifest shows that
  // nothing came through this link.
  std::filesystem::rename(f.cache / "pending.json", f.folder / "pending.json");
  std::filesystem::create_symlink(f.folder / "pending.json", f.cache / "pending.json");
  auto linkedRecord = readQueuedUpdate(f.cache, f.root, keyText(), now);
  ASSERT_FALSE(linkedRecord.outcome);
  EXPECT_TRUE(linkedRecord.record.envelope.manifest.empty());

  // The cache folder itself is real here; only its parent is a link.
  std::filesystem::create_directories(f.folder / "real" / "cache");
  std::filesystem::create_directory_symlink(f.folder / "real", f.folder / "linked");
  auto linkedCache = readQueuedUpdate(f.folder / "linked" / "cache", f.root, keyText(), now);
  ASSERT_FALSE(linkedCache.outcome);
  EXPECT_EQ(linkedCache.outcome.error().text, "Linked update folders are not allowed.");
}

}  // namespace
}  // namespace talvek
