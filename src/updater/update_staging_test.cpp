/*
 * Runs stageUpdatePackage on packages built in a temporary folder and compares the stage folder,
 * the install root and the reported progress with what the package described. The successful runs
 * cover copying and hard-linking; the failing ones fall into two groups, refusals that must leave
 * no stage folder behind and later errors that leave a partial stage without a launcher.
 * stagePercent is checked on its own at the end.
 */
#include "updater/update_staging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/digest.h"
#include "base/json_record.h"
#include "base/zip_fixture.h"
#include "platform/platform_fixture.h"
#include "updater/update_launcher_fixture.h"
#include "updater/update_staging_fixture.h"

namespace talvek {
namespace {

using namespace stagingFixture;

constexpr char hashError[] = "Update verification failed. The download was not installed.";

class staging : public testing::Test, public packageStaging {};

TEST_F(staging, AFullPackageStagesEveryFileWithRisingProgress) {
  fullPackage();
  // Taken before staging, because the stage folder lies inside the root and its files are counted
  // from then on.
  const auto before = tree(root);
  ASSERT_EQ(stage(), "");
  EXPECT_EQ(tree(stageFolder), expected);
  EXPECT_EQ(tree(root).size(), before.size() + expected.size());  // the stage's files added
  ASSERT_EQ(reports.size(), expected.size());
  int last = 10;
  for (const auto& [text, percent] : reports) {
    EXPECT_EQ(text, "Preparing application files");
    // Equal neighbours are allowed: a zero-byte file adds nothing to the bytes done, and the
    // integer division hides small steps.
    EXPECT_GE(percent, last);
    last = percent;
  }
  EXPECT_EQ(reports.back().second, 75);
  EXPECT_FALSE(reportedElsewhere);
  // Archived files are copies, never links to the installed ones.
  EXPECT_EQ(platform::pathIdentity(stageFolder / "_internal/python/lib/os.py")->linkCount, 1u);
}

TEST_F(staging, ADeltaLinksTheUnchangedInstalledFiles) {
  deltaPackage();
  ASSERT_EQ(stage(), "");
  EXPECT_EQ(tree(stageFolder), expected);
  for (const char* path :
       {"_internal/python/lib/os.py", "_internal/runtime/engine.dll", "_internal/empty.txt"}) {
    SCOPED_TRACE(path);
    auto staged = platform::pathIdentity(stageFolder / path);
    auto original = platform::pathIdentity(root / path);
    ASSERT_TRUE(staged && original);
    EXPECT_TRUE(staged->sameFile(*original));
    EXPECT_EQ(staged->linkCount, 2u);
  }
  // core.fpk is archived with new content, so it must be a file of its own; writing through a link
  // would overwrite the installed one.
  EXPECT_FALSE(platform::pathIdentity(stageFolder / "_internal/core.fpk")
                   ->sameFile(*platform::pathIdentity(root / "_internal/core.fpk")));
}

TEST_F(staging, ADeltaOverAnAlteredInstalledFileLeavesTheInstallRootAlone) {
  deltaPackage();
  std::string altered = installed["_internal/runtime/engine.dll"];
  // One flipped bit leaves the size as it was, so only the digest can reveal the change.
  altered[1000] ^= 1;
  platform::writeBytes(root / "_internal/runtime/engine.dll", altered);
  const auto before = tree(root);
  EXPECT_EQ(stage(), hashError);
  const auto after = tree(root);
  std::map<std::string, std::string> outsideStage;
  for (const auto& [path, data] : after) {
    if (!path.starts_with(".talvek-update-stage/")) outsideStage[path] = data;
  }
  EXPECT_EQ(outsideStage, before);
  EXPECT_FALSE(fs::exists(stageFolder / launcher));
  // The failed run left its folder in place, and a further run refuses to build on it.
  EXPECT_EQ(stage(), "An unfinished update staging folder already exists.");
}

TEST_F(staging, RefusalsBeforeAnythingIsWritten) {
  // Each arrange step runs after writeArchive(), so its change to the release record is not
  // overwritten by stage(). The expected error is the same for the full package and for the delta.
  struct testCase {
    const char* what;
    std::function<void(packageStaging&)> arrange;
    std::string error;
  } cases[] = {
      {"another archive digest", [](packageStaging& t) { t.release.sha256 = sha256Hex("other"); },
       hashError},
      {"another archive size", [](packageStaging& t) { t.release.bytes += 1; },
       "Update file size does not match."},
      {"another release version", [](packageStaging& t) { t.release.version = "6.8.0"; },
       "Invalid POS update package identity."},
      {"another base version",
       [](packageStaging& t) {
         t.description["base_version"] = "6.5.0";
         // The base version is stored inside the archive, so the archive has to be written again,
         // which also renews the digest and size in release. Without this the old package would be
         // staged.
         t.writeArchive();
       },
       "This update needs a different installed POS version. Contact TALVEK for a full "
       "update."},
      {"a stage folder left over", [](packageStaging& t) { fs::create_directory(t.stageFolder); },
       "An unfinished update staging folder already exists."},
      {"a stage file left over",
       [](packageStaging& t) { platform::writeBytes(t.stageFolder, "x"); },
       "An unfinished update staging folder already exists."},
      {"a missing install root", [](packageStaging& t) { fs::remove_all(t.root); },
       "Update folder is unavailable: "},
  };
  // A delta's installed files are hashed while the archive is still being checked: an
  // altered one must neither speak before those checks nor let anything be written.
  for (const bool delta : {false, true}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (delta ? ", delta over an altered file" : ""));
      packageStaging t;
      if (delta) {
        t.deltaPackage();
        std::string altered = t.installed["_internal/runtime/engine.dll"];
        altered[1000] ^= 1;
        platform::writeBytes(t.root / "_internal/runtime/engine.dll", altered);
      } else {
        t.fullPackage();
      }
      t.writeArchive();
      c.arrange(t);
      // Two cases put something at the stage path themselves; only for the others can its absence
      // afterwards prove that nothing was written. symlink_status makes a link count as present
      // too.
      const bool stagePresent = fs::exists(fs::symlink_status(t.stageFolder));
      const std::string error = t.stage();
      // Only the beginning is compared, since the text for a missing install root ends in a colon
      // that further detail may follow.
      EXPECT_TRUE(error.starts_with(c.error)) << error;
      if (!stagePresent) {
        EXPECT_FALSE(fs::exists(fs::symlink_status(t.stageFolder)));
      }
      EXPECT_TRUE(t.reports.empty());
    }
  }
}

// The launcher is examined after all files have been staged under their own or temporary names. So
// core.fpk is already there when the error comes, while the launcher still has its .part name.
TEST_F(staging, ALauncherOfAnotherTargetNeverGetsItsName) {
#ifdef _WIN32
  add(launcher, peFile(0x8664));
  const std::string error = "The update must include the universal 32-bit Windows launcher.";
#else
  add(launcher, elfFile(0xB7));
  const std::string error = "The update must include the 64-bit Linux launcher.";
#endif
  add("_internal/core.fpk", sample(1000, 4));
  EXPECT_EQ(stage(), error);
  EXPECT_TRUE(fs::exists(stageFolder / "_internal/core.fpk"));
  EXPECT_FALSE(fs::exists(stageFolder / launcher));
}

TEST_F(staging, ACorruptArchivedFileFailsTheCopy) {
  fullPackage();
  std::vector<fixtureEntry> all = {{.name = "update.json", .data = jsonText(description)}};
  all.insert(all.end(), entries.begin(), entries.end());
  // Built by hand instead of with writeArchive() because the header positions in zip.local and
  // zip.central are needed to patch entry 2.
  fixture zip = buildZip(all);
  // Both recorded CRC-32 values of core.fpk (entry 2) made wrong: the data no longer match.
  poke<std::uint32_t>(zip.bytes, zip.local[2] + 14, 0x12345678);
  poke<std::uint32_t>(zip.bytes, zip.central[2] + 16, 0x12345678);
  platform::writeBytes(folder / "release.zip", zip.bytes);
  // The digest is taken after the patching, so the archive passes its SHA-256 check and the wrong
  // CRC comes to light only while core.fpk is copied. Filling in sha256 also keeps stage() from
  // writing a fresh archive over this one.
  release = {.version = newVersion,
             .sha256 = sha256Hex(zip.bytes),
             .bytes = std::int64_t(zip.bytes.size())};
  EXPECT_EQ(stage(), "zip: checksum error");
  EXPECT_FALSE(fs::exists(stageFolder / launcher));
}

TEST_F(staging, ZeroByteFilesOnlyReportProgressWithoutDividingByZero) {
  add(launcher, "");
  add("_internal/empty.txt", "");
  // Both files are staged and reported first; the empty launcher is refused only afterwards, by
  // the check that precedes its renaming.
  EXPECT_EQ(stage(), "Invalid update launcher.");
  // With a total of 0 bytes stagePercent returns 75 at once, so both reports carry the final
  // value.
  EXPECT_EQ(reports,
            (std::vector<std::pair<std::string, int>>{{"Preparing application files", 75},
                                                      {"Preparing application files", 75}}));
}

TEST(StagePercent, RunsFromTenToSeventyFive) {
  EXPECT_EQ(stagePercent(0, 100), 10);
  EXPECT_EQ(stagePercent(1, 100), 10);
  // 50 × 65 ÷ 100 is 32 after truncation, which gives 42; for 1 of 100 the quotient is 0 and the
  // result stays at 10.
  EXPECT_EQ(stagePercent(50, 100), 42);
  EXPECT_EQ(stagePercent(100, 100), 75);
  // The product 4294967296 × 65 does not fit in 32 bits, so this fails if the calculation is ever
  // narrowed.
  EXPECT_EQ(stagePercent(4294967296, 4294967296), 75);
  EXPECT_EQ(stagePercent(0, 0), 75);
}

}  // namespace
}  // namespace talvek
