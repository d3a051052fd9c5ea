/*
 * Exercises the extraction of a setup from its transport, the argument list and the first check of
 * the install, without starting a setup program. The extraction tests feed transports from memory
 * into a temporary cache folder, then compare the outcome text and, where the folder exists, what
 * is left in it. A table row pairs a transport with the signed release it is checked against; in
 * the failure rows the two do not fit together.
 */
#include "updater/setup_install.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/zip_fixture.h"
#include "platform/platform_fixture.h"
#include "updater/setup_sample_fixture.h"

namespace talvek {
namespace {

namespace fs = std::filesystem;

struct extraction {
  platform::testFolder cache;

  // Gives the error text, or an empty string on success, so success and failure rows compare the
  // same way.
  std::string run(const std::string& transport, const releaseInfo& release) {
    memoryReader reader(transport);
    auto extracted = extractSetupTransport(cache.path(), reader, release);
    if (!extracted) return extracted.error().text;
    EXPECT_EQ(*extracted, cache / setupProgramName);
    return "";
  }
};

std::string zipped(const std::string& setup, bool descriptor = false) {
  return zipFixture::buildZip(
             {{.name = "TALVEK POS Setup.exe", .data = setup, .descriptor = descriptor}})
      .bytes;
}

TEST(ExtractSetupTransport, WritesTheVerifiedSetupOfEitherFormatOverAnEarlierOne) {
  // Longer than one read chunk and than the 2 MiB prefix.
  const std::string setup = readSetupSample("gui-x64") + std::string(3 << 20, '\x33');
  const std::string zip = zipped(setup), streamed = zipped(setup, true);
  struct row {
    const char* what;
    std::string transport;
    releaseInfo release;
  } rows[] = {
      {"the setup", setup, signedSetupRelease("inno-setup", setup, setup)},
      {"a ZIP", zip, signedSetupRelease("inno-setup-zip", setup, zip)},
      {"a streamed ZIP", streamed, signedSetupRelease("inno-setup-zip", setup, streamed)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    extraction extract;
    // An existing file under the final name makes the rename replace something instead of creating
    // it.
    platform::writeBytes(extract.cache / setupProgramName, "an earlier setup");
    EXPECT_EQ(extract.run(r.transport, r.release), "");
    EXPECT_EQ(platform::readBytes(extract.cache / setupProgramName), setup);
    // The setup's name alone in the folder shows that no temporary file stayed behind.
    EXPECT_EQ(extract.cache.names(), std::vector<std::string>{setupProgramName});
  }
}

TEST(ExtractSetupTransport, AFailureLeavesNoTemporaryFileAndKeepsTheEarlierSetup) {
  const std::string setup = readSetupSample("gui-x86");
  std::string damaged = setup;
  // One flipped bit keeps the length, so the hash, not the size, has to reveal the damage.
  damaged[damaged.size() / 2] ^= 1;
  const std::string zip = zipped(setup);
  auto longer = signedSetupRelease("inno-setup-zip", setup, zip);
  // The release now expects one byte more than the ZIP entry holds.
  longer.setupBytes += 1;
  struct row {
    const char* what;
    std::string transport;
    releaseInfo release;
    std::string error;
  } rows[] = {
      {"another version", setup, signedSetupRelease("inno-setup", setup, setup, "6.7.0"),
       "The setup identifies a different POS version."},
      {"damaged bytes", damaged, signedSetupRelease("inno-setup", setup, setup),
       "The setup failed its signed size or hash check."},
      {"a ZIP entry of another size", zip, longer, "Unsafe or unsupported setup ZIP entry."},
      {"an update package", setup,
       [&] {
         auto r = signedSetupRelease("inno-setup", setup, setup);
         // Changing the format alone, with sizes and hashes left as signed, has to be enough for a
         // refusal.
         r.format = "";
         return r;
       }(),
       "Invalid signed setup metadata."},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    extraction extract;
    platform::writeBytes(extract.cache / setupProgramName, "an earlier setup");
    EXPECT_EQ(extract.run(r.transport, r.release), r.error);
    // The earlier setup survives because the new bytes go to a temporary file, which is renamed
    // only after verification succeeds.
    EXPECT_EQ(platform::readBytes(extract.cache / setupProgramName), "an earlier setup");
    EXPECT_EQ(extract.cache.names(), std::vector<std::string>{setupProgramName});
  }
}

TEST(ExtractSetupTransport, RefusesAMissingCache) {
  extraction extract;
  const std::string setup = readSetupSample("gui-x86");
  memoryReader reader(setup);
  // The folder check comes first in the extraction, so the valid setup and release play no part in
  // this failure.
  auto extracted = extractSetupTransport(extract.cache / "missing", reader,
                                         signedSetupRelease("inno-setup", setup, setup));
  ASSERT_FALSE(extracted);
  EXPECT_TRUE(extracted.error().text.starts_with("Update folder is unavailable: "))
      << extracted.error().text;
}

TEST(SetupArguments, AreTheUnattendedUpdateOfTheRoot) {
  EXPECT_EQ(setupArguments("C:\\Program Files\\TALVEK POS"),
            (std::vector<std::string>{"/VERYSILENT", "/SUPPRESSMSGBOXES", "/NORESTART", "/SP-",
                                      "/POSUPDATE=1", "/DIR=C:\\Program Files\\TALVEK POS"}));
}

// The download is checked again before anything is written or run.
TEST(InstallSameSetup, RefusesATransportThatChangedSinceTheDownload) {
  platform::testFolder folder;
  const std::string setup = readSetupSample("gui-x86");
  // The extra byte makes the file longer than the signed size, so hashUpdateReader refuses it.
  platform::writeBytes(folder / "release.exe", setup + "!");
  auto transport = platform::openForReading(folder / "release.exe");
  ASSERT_TRUE(transport);
  fs::create_directories(folder / "cache");
  std::vector<int> reported;
  auto installed =
      installSameSetup({.root = (folder / "root").string()}, folder / "cache",
                       signedSetupRelease("inno-setup", setup, setup), *transport,
                       [&](std::string_view, int percent) { reported.push_back(percent); });
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error().text, "Update file size does not match.");
  // The first progress report follows the hash check, so an empty list and an empty cache show
  // that extraction was never reached.
  EXPECT_TRUE(reported.empty());
  EXPECT_TRUE(fs::is_empty(folder / "cache"));
}

}  // namespace
}  // namespace talvek
