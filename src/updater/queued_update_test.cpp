/*
 * Checks which queued updates readQueuedUpdate and readPending accept, and the exact message for
 * each refusal. The main test is a table: each case writes a queue through queuedFixture, may
 * damage the files afterwards, and then runs both readers on the same folder. Two further tests
 * cover the spelling of the install root and the failures that come before there is a usable
 * record.
 */
#include "updater/queued_update.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/build_info.h"
#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/queued_update_fixture.h"
#include "updater/update_records.h"

namespace talvek {
namespace {

// Two expectations per case, because the readers differ on one point: a release equal to the
// launcher passes readQueuedUpdate but not readPending.
struct queuedCase {
  const char* name;
  queue q;
  std::function<void(queuedFixture&)> change;  // after writing
  const char* queuedError;                     // nullptr: accepted
  const char* pendingError;                    // nullptr: accepted
};

TEST(QueuedUpdate, EveryCheckHasItsMessageAndTheRecordStaysBesideIt) {
  const char* binding = "Update installation binding is invalid.";
  const char* signature = "The queued update signature is invalid.";
  const char* older = "The queued release is older than this installer.";
  const char* incomplete = "The queued update download is incomplete.";
  const char* noNewer = "No newer queued update.";
  // Swaps only the root and writes the signed envelope and accepted time back as they were. The
  // root lies outside the signature, so the binding check alone can refuse the result.
  auto rewriteRoot = [](std::string root) {
    return [root](queuedFixture& f) {
      std::string manifest, sig;
      std::int64_t accepted = 0;
      // A failed assertion leaves just this lambda, not the test that calls it.
      ASSERT_TRUE(readUpdateJSON(
          f.cache / "pending.json",
          {{"envelope", {{"manifest", manifest}, {"sig", sig}}}, {"accepted", accepted}}));
      pendingUpdate record{{manifest, sig}, accepted, root};
      ASSERT_TRUE(writeUpdateJSON(f.cache / "pending.json", pendingJSON(record)));
    };
  };
  // One byte either side of releaseBytes, 4095 and 4097, shows that the size must match exactly
  // rather than reach a minimum.
  auto zipOf = [](std::int64_t bytes) {
    return [bytes](queuedFixture& f) {
      platform::writeBytes(f.cache / "release.zip", std::string(bytes, 'z'));
    };
  };
  // In the time cases issued moves along with accepted, so the manifest stays fresh as of
  // acceptance and only the 5-minute leeway decides: 6 minutes ahead fails, 4 passes. The stale
  // case separates the two by 2 days, beyond the 24 hours allowed, and therefore fails as a
  // signature error instead.
  const queuedCase cases[] = {
      {"a newer release", {}, nullptr, nullptr, nullptr},
      {"the same release as this launcher", {.version = version}, nullptr, nullptr, noNewer},
      {"an older release", {.version = "0.0.1"}, nullptr, older, older},
      {"another install root", {}, rewriteRoot("/elsewhere/TALVEK POS"), binding, binding},
      {"no install root", {}, rewriteRoot(""), binding, binding},
      {"accepted 6 minutes ahead",
       {.accepted = nowMillis + 6 * 60'000, .issued = nowMillis + 6 * 60'000},
       nullptr,
       binding,
       binding},
      {"accepted 4 minutes ahead",
       {.accepted = nowMillis + 4 * 60'000, .issued = nowMillis + 4 * 60'000},
       nullptr,
       nullptr,
       nullptr},
      {"accepted 30 days ago",
       {.accepted = nowMillis - 30 * dayMillis, .issued = nowMillis - 30 * dayMillis},
       nullptr,
       nullptr,
       nullptr},
      {"a manifest stale when accepted",
       {.accepted = nowMillis, .issued = nowMillis - 2 * dayMillis},
       nullptr,
       signature,
       signature},
      {"a signature of another payload", {.forgedSignature = true}, nullptr, signature, signature},
      {"a manifest without a release", {.withRelease = false}, nullptr, signature, signature},
      {"a download one byte short", {}, zipOf(releaseBytes - 1), incomplete, incomplete},
      {"a download one byte long", {}, zipOf(releaseBytes + 1), incomplete, incomplete},
      {"no download",
       {},
       [](queuedFixture& f) { std::filesystem::remove(f.cache / "release.zip"); },
       incomplete,
       incomplete},
      {"a folder in place of the download",
       {},
       [](queuedFixture& f) {
         // The file has to go first, since a folder cannot be created over it.
         std::filesystem::remove(f.cache / "release.zip");
         std::filesystem::create_directory(f.cache / "release.zip");
       },
       incomplete,
       incomplete},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture for each case keeps one case's damage out of the next.
    queuedFixture f;
    auto written = f.write(c.q);
    if (c.change) c.change(f);
    for (bool pending : {false, true}) {
      auto found = pending ? readPending(f.cache, f.root, keyText(), now)
                           : readQueuedUpdate(f.cache, f.root, keyText(), now);
      const char* expected = pending ? c.pendingError : c.queuedError;
      // Checked before the outcome is looked at, because the record must survive refusals too. The
      // changes in the table leave the manifest and accepted time untouched, so this holds for all
      // cases.
      EXPECT_EQ(found.record.envelope.manifest, written.envelope.manifest);
      EXPECT_EQ(found.record.accepted, written.accepted);
      if (!expected) {
        ASSERT_TRUE(found.outcome) << found.outcome.error().text;
        ASSERT_TRUE(found.release);
        EXPECT_EQ(found.release->version, c.q.version);
        EXPECT_EQ(found.release->bytes, releaseBytes);
      } else {
        ASSERT_FALSE(found.outcome) << (pending ? "readPending" : "readQueuedUpdate");
        EXPECT_EQ(found.outcome.error().text, expected);
        EXPECT_FALSE(found.release);
      }
    }
  }
}

TEST(QueuedUpdate, TheInstallRootMatchesWithoutRegardToCaseAndSeparators) {
  queuedFixture f;
  f.write({});
  // A trailing separator on the caller's side; the recorded root has none.
  auto spelled = platform::pathFromUTF8(platform::utf8FromPath(f.root) + "/");
  auto found = readPending(f.cache, spelled, keyText(), now);
  EXPECT_TRUE(found.outcome) << found.outcome.error().text;
  std::string root = found.record.root;
  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // bytes of a non-ASCII path can have as char.
  for (auto& c : root) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Copying the record keeps its envelope, so the signature still verifies after the root is
  // changed.
  pendingUpdate record = found.record;
  record.root = root;
  ASSERT_TRUE(writeUpdateJSON(f.cache / "pending.json", pendingJSON(record)));
  auto upperCase = readPending(f.cache, f.root, keyText(), now);
  EXPECT_TRUE(upperCase.outcome) << upperCase.outcome.error().text;
}

TEST(QueuedUpdate, UnreadableRecordsAndFoldersGiveTheirOwnErrors) {
  queuedFixture f;
  // Nothing has been written, but the fixture created the cache folder, so the folder check passes
  // and the read of pending.json is what fails.
  auto missing = readQueuedUpdate(f.cache, f.root, keyText(), now);
  ASSERT_FALSE(missing.outcome);
  EXPECT_NE(missing.outcome.error().code, 0);  // the system's "not found"

  // Valid JSON with text where a number belongs, so the member's type is at fault and not the
  // syntax.
  platform::writeBytes(f.cache / "pending.json", R"({"accepted":"soon"})");
  auto malformed = readQueuedUpdate(f.cache, f.root, keyText(), now);
  ASSERT_FALSE(malformed.outcome);
  EXPECT_FALSE(malformed.outcome.error().text.empty());

  // Fails at the folder check, and readPending passes that error on unchanged.
  auto noCache = readPending(f.folder / "absent", f.root, keyText(), now);
  ASSERT_FALSE(noCache.outcome);
  EXPECT_TRUE(noCache.outcome.error().text.starts_with("Update folder is unavailable: "))
      << noCache.outcome.error().text;
}

}  // namespace
}  // namespace talvek
