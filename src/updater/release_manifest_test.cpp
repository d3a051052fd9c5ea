/*
 * Checks manifest verification from the signed text down to the single release fields, and the
 * JSON form of a release. Most cases start from validManifest, apply one small edit and sign the
 * result, so the signature is sound and the edited member alone decides the outcome. The rows pair
 * such edits with the expected error, and check runs them through verify. Separate tests cover
 * errors passed on from decoding, the setup rules called directly, and a round trip through
 * releaseJSON.
 */
#include "updater/release_manifest.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <tuple>

#include "base/base64.h"
#include "base/envelope_signing.h"
#include "base/signature_fixture.h"
#include "base/signed_envelope.h"

namespace talvek {
namespace {

using std::chrono::milliseconds;

// The manifests are issued at this time and verified as of it, so edits can place a value an exact
// number of milliseconds from a limit.
const std::int64_t referenceMillis = 1'800'000'000'000;
const auto reference = std::chrono::system_clock::time_point(milliseconds(referenceMillis));
const std::int64_t hourMillis = 3'600'000;
// 64 lower-case hex digits, the form the digest check accepts. The second differs so that rows can
// tell the installer's digest from the download's.
const std::string digest(64, 'a');
const std::string otherDigest(64, 'b');

const ed25519KeyPair& signingKey() {
  // Kept for the whole run, so signing and verifying use the same pair.
  static const ed25519KeyPair pair = testKeyPair("release signer");
  return pair;
}

// Must pass every check as it stands; otherwise rows would fail for a reason other than their own
// edit.
nlohmann::json validManifest() {
  return {{"purpose", "talvek-update"},
          {"v", 1},
          {"product", "POS"},
          {"platform", platformCode},
          {"issued", referenceMillis},
          {"release",
           {{"version", "6.7.0"},
            {"sha256", digest},
            {"bytes", 5'000'000},
            {"url", "https://downloads.example.com/pos/6.7.0.zip"},
            {"required", true},
            {"published", referenceMillis - 48 * hourMillis}}}};
}

// Signs after the edit, so a changed manifest still carries a matching signature and reaches the
// content checks.
result<updatePayload> verify(const nlohmann::json& manifest) {
  const signedTexts texts = *signPayload(manifest.dump(), signingKey().seed);
  return verifiedUpdate(texts.payload, texts.signature, base64StdEncode(signingKey().publicKey),
                        reference);
}

using change = std::function<void(nlohmann::json&)>;

change set(std::string name, nlohmann::json value) {
  // Captures copies, since the edit runs after the arguments are gone. Assigning by name also adds
  // a member that the manifest lacks.
  return [=](nlohmann::json& m) { m[name] = value; };
}

change setRelease(std::string name, nlohmann::json value) {
  // The release must still be an object when this runs; the edit changes one member and leaves the
  // others valid.
  return [=](nlohmann::json& m) { m["release"][name] = value; };
}

// Sets all three setup members together, because validSetupRelease judges them as a group.
change withSetup(std::string format, std::string setupSHA256, std::int64_t setupBytes) {
  return [=](nlohmann::json& m) {
    m["release"]["format"] = format;
    m["release"]["setup_sha256"] = setupSHA256;
    m["release"]["setup_bytes"] = setupBytes;
  };
}

change without(std::string name) {
  // Removes the member itself, unlike set with null, which leaves it present.
  return [=](nlohmann::json& m) { m.erase(name); };
}

struct row {
  const char* name;
  change edit;
  const char* error;  // nullptr: accepted
};

void check(const row& r) {
  SCOPED_TRACE(r.name);
  // Built anew for each row, so edits do not add up.
  nlohmann::json manifest = validManifest();
  r.edit(manifest);
  auto payload = verify(manifest);
  if (!r.error) {
    // The message is evaluated only when the expectation fails, which is when there is an error to
    // read.
    EXPECT_TRUE(payload) << payload.error().text;
    return;
  }
  // An assertion returns from this helper only, so the remaining rows still run. It also guards
  // the read of the error below.
  ASSERT_FALSE(payload);
  EXPECT_EQ(payload.error().text, r.error);
}

const char* const stale = "invalid or stale POS update manifest";
const char* const invalidRelease = "invalid POS release";

// The issued rows sit on each limit and 1 ms past it: 86,400,000 ms before the reference passes
// and 86,400,001 fails; 300,000 ms after passes and 300,001 fails. Names are compared exactly, so
// a change of letter case is refused.
TEST(VerifiedUpdate, ChecksPurposeFormatProductPlatformAndTheIssuedWindow) {
  const row rows[] = {
      {"a valid manifest", [](nlohmann::json&) {}, nullptr},
      {"another purpose", set("purpose", "talvek-support"), stale},
      {"purpose in other case", set("purpose", "Talvek-Update"), stale},
      {"no purpose", without("purpose"), stale},
      {"format version 2", set("v", 2), stale},
      {"no format version", without("v"), stale},
      {"product in lower case", set("product", "pos"), stale},
      {"another platform", set("platform", "windows-386"), stale},
      {"no platform", without("platform"), stale},
      {"issued exactly 24 hours before", set("issued", referenceMillis - 24 * hourMillis), nullptr},
      {"issued 1 ms more than 24 hours before",
       set("issued", referenceMillis - 24 * hourMillis - 1), stale},
      {"issued exactly 5 minutes after", set("issued", referenceMillis + 300'000), nullptr},
      {"issued 1 ms more than 5 minutes after", set("issued", referenceMillis + 300'001), stale},
      {"no issued time", without("issued"), stale},
      {"the checks come before the release's",
       [](nlohmann::json& m) {
         // Two faults at once: the version gives the stale error and the size would give the
         // release error. Getting the first shows the order of the checks.
         m["v"] = 3;
         m["release"]["bytes"] = 1;
       },
       stale},
  };
  for (const row& r : rows) check(r);
}

// Size rows stand on both sides of 1024 and 2147483648. An upper-case scheme passes although the
// rule compares with "https", so the address parser must fold it. An older version also passes:
// comparing with the launcher is left to the code that reads the queue.
TEST(VerifiedUpdate, ChecksTheRelease) {
  const row rows[] = {
      {"bytes 1023", setRelease("bytes", 1023), invalidRelease},
      {"bytes 1024", setRelease("bytes", 1024), nullptr},
      {"bytes 2147483648", setRelease("bytes", 2147483648LL), nullptr},
      {"bytes 2147483649", setRelease("bytes", 2147483649LL), invalidRelease},
      {"no bytes", [](nlohmann::json& m) { m["release"].erase("bytes"); }, invalidRelease},
      {"scheme in upper case", setRelease("url", "HTTPS://downloads.example.com/x.zip"), nullptr},
      {"plain http", setRelease("url", "http://downloads.example.com/x.zip"), invalidRelease},
      {"a user name", setRelease("url", "https://maker@downloads.example.com/x.zip"),
       invalidRelease},
      {"an empty user name", setRelease("url", "https://@downloads.example.com/x.zip"),
       invalidRelease},
      {"a fragment", setRelease("url", "https://downloads.example.com/x.zip#f"), invalidRelease},
      {"no host", setRelease("url", "https:///x.zip"), invalidRelease},
      {"a relative address", setRelease("url", "/pos/x.zip"), invalidRelease},
      {"another scheme", setRelease("url", "ftp://downloads.example.com/x.zip"), invalidRelease},
      {"no url", setRelease("url", ""), invalidRelease},
      {"version 6.7", setRelease("version", "6.7"), nullptr},
      {"version 6.7.0-beta", setRelease("version", "6.7.0-beta"), invalidRelease},
      {"version 6", setRelease("version", "6"), invalidRelease},
      {"older version", setRelease("version", "1.0.0"), nullptr},
      {"upper-case digest", setRelease("sha256", std::string(64, 'A')), invalidRelease},
      {"digest of 63 digits", setRelease("sha256", std::string(63, 'a')), invalidRelease},
      {"digest of 65 digits", setRelease("sha256", std::string(65, 'a')), invalidRelease},
      {"published equal to issued", setRelease("published", referenceMillis), nullptr},
      {"published 1 ms after issued", setRelease("published", referenceMillis + 1), invalidRelease},
      {"empty format with setup bytes", setRelease("setup_bytes", 5'000'000), invalidRelease},
      {"inno-setup with its own download", withSetup("inno-setup", digest, 5'000'000), nullptr},
      {"inno-setup with another digest", withSetup("inno-setup", otherDigest, 5'000'000),
       invalidRelease},
      {"inno-setup-zip with another digest", withSetup("inno-setup-zip", otherDigest, 4'000'000),
       nullptr},
  };
  for (const row& r : rows) check(r);
}

TEST(VerifiedUpdate, AManifestWithoutReleaseOffersNothing) {
  // Absent and null must behave alike: readSignedRecord returns early for both, before any release
  // member is read.
  for (const change& edit : {without("release"), set("release", nullptr)}) {
    nlohmann::json manifest = validManifest();
    edit(manifest);
    auto payload = verify(manifest);
    ASSERT_TRUE(payload) << payload.error().text;
    EXPECT_FALSE(payload->release);
    // The rest of the payload is still delivered when there is no release.
    EXPECT_EQ(payload->issued, referenceMillis);
  }
}

TEST(VerifiedUpdate, ReturnsTheDecodedRelease) {
  nlohmann::json manifest = validManifest();
  // The copy is made before the old name is erased, so the release exists only under the
  // upper-case name and has to be matched without regard to case.
  manifest["RELEASE"] = manifest["release"];
  manifest.erase("release");
  manifest["RELEASE"]["Format"] = "inno-setup-zip";
  manifest["RELEASE"]["setup_SHA256"] = otherDigest;
  // Differs from the download's 5,000,000 bytes, which "inno-setup-zip" allows.
  manifest["RELEASE"]["setup_bytes"] = 4096;
  // No field exists for this member; the manifest must be accepted despite it.
  manifest["RELEASE"]["notes"] = "dropped";
  auto payload = verify(manifest);
  ASSERT_TRUE(payload) << payload.error().text;
  EXPECT_EQ(payload->purpose, "talvek-update");
  EXPECT_EQ(payload->platform, platformCode);
  ASSERT_TRUE(payload->release);
  const releaseInfo& release = *payload->release;
  EXPECT_EQ(release.format, "inno-setup-zip");
  EXPECT_EQ(release.setupSHA256, otherDigest);
  EXPECT_EQ(release.setupBytes, 4096);
  EXPECT_EQ(release.version, "6.7.0");
  EXPECT_EQ(release.sha256, digest);
  EXPECT_EQ(release.bytes, 5'000'000);
  EXPECT_EQ(release.url, "https://downloads.example.com/pos/6.7.0.zip");
  EXPECT_TRUE(release.required);
  EXPECT_EQ(release.published, referenceMillis - 48 * hourMillis);
}

TEST(VerifiedUpdate, PassesOnTheEnvelopeAndReaderErrors) {
  const std::string text = validManifest().dump();
  const signedTexts texts = *signPayload(text, signingKey().seed);
  const std::string otherKey = base64StdEncode(testKeyPair("another signer").publicKey);
  // Text and signature belong together, and only the key is another, so the failure comes from the
  // signature check.
  auto forged = verifiedUpdate(texts.payload, texts.signature, otherKey, reference);
  ASSERT_FALSE(forged);
  EXPECT_EQ(forged.error().text, "signature verification failed");

  // The key does not fit either, yet the size error is expected, which shows that the length is
  // checked before the signature.
  const std::string tooLong(2 * updatePayloadLimit + 1, 'A');
  auto large = verifiedUpdate(tooLong, texts.signature, otherKey, reference);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "signed response too large");

  nlohmann::json wrongType = validManifest();
  // The right digits but as a string: the reader must not convert it.
  wrongType["release"]["bytes"] = "5000000";
  auto typed = verify(wrongType);
  ASSERT_FALSE(typed);
  // Searches for the dotted name only, leaving the rest of the wording free. The name comes from
  // reading the release inside a holder object in readSignedRecord.
  EXPECT_NE(typed.error().text.find("release.bytes"), std::string::npos) << typed.error().text;
}

TEST(ValidSetupRelease, MatchesFormatAndSetupFields) {
  struct setupRow {
    const char* name;
    const char* format;
    std::string setupSHA256;
    std::int64_t setupBytes;
    bool valid;
  };
  // The download is fixed at digest and 5,000,000 bytes, so the "inno-setup" rows differ from it
  // in one field at a time. The zip rows are free to differ and test the size limits and digest
  // form instead. Formats are matched exactly, including case.
  const setupRow rows[] = {
      {"update package", "", "", 0, true},
      {"update package with a setup digest", "", digest, 0, false},
      {"update package with setup bytes", "", "", 1, false},
      {"unknown format", "msi", digest, 5'000'000, false},
      {"setup format in upper case", "Inno-Setup", digest, 5'000'000, false},
      {"inno-setup equal to the download", "inno-setup", digest, 5'000'000, true},
      {"inno-setup of another size", "inno-setup", digest, 5'000'001, false},
      {"inno-setup of another digest", "inno-setup", otherDigest, 5'000'000, false},
      {"inno-setup-zip", "inno-setup-zip", otherDigest, 1024, true},
      {"inno-setup-zip with 1023 bytes", "inno-setup-zip", otherDigest, 1023, false},
      {"inno-setup-zip with 2147483648 bytes", "inno-setup-zip", otherDigest, 2147483648LL, true},
      {"inno-setup-zip with 2147483649 bytes", "inno-setup-zip", otherDigest, 2147483649LL, false},
      {"inno-setup-zip with an upper-case digest", "inno-setup-zip", std::string(64, 'B'), 4096,
       false},
      {"inno-setup-zip without digest", "inno-setup-zip", "", 4096, false},
  };
  for (const setupRow& r : rows) {
    // The address and published time stay at their defaults because validSetupRelease does not
    // look at them.
    releaseInfo release{.format = r.format,
                        .setupSHA256 = r.setupSHA256,
                        .setupBytes = r.setupBytes,
                        .version = "6.7.0",
                        .sha256 = digest,
                        .bytes = 5'000'000};
    // An expectation rather than an assertion, so one wrong row does not hide the others.
    EXPECT_EQ(validSetupRelease(release), r.valid) << r.name;
  }
}

TEST(ReleaseJSON, LeavesOutEmptySetupFieldsAndReadsBackUnchanged) {
  // Leaves format and the setup fields at their defaults, the state in which releaseJSON omits
  // them.
  const releaseInfo package{.version = "6.7.0",
                            .sha256 = digest,
                            .bytes = 4096,
                            .url = "https://downloads.example.com/a.zip",
                            .published = referenceMillis - 1};
  releaseInfo setup = package;
  setup.format = "inno-setup-zip";
  setup.setupSHA256 = otherDigest;
  // Half the download's 4096 bytes, to catch a mix-up of the two sizes in the round trip.
  setup.setupBytes = 2048;
  setup.required = true;
  // Compares the whole text, which fixes the sorted order and the absence of setup members. The
  // false value of required is still written: only format and the setup fields are ever left out.
  EXPECT_EQ(jsonText(releaseJSON(package)),
            R"({"bytes":4096,"published":1799999999999,"required":false,"sha256":")" + digest +
                R"(","url":"https://downloads.example.com/a.zip","version":"6.7.0"})");
  for (const releaseInfo& release : {package, setup}) {
    nlohmann::json manifest = validManifest();
    // Puts the written form into a signed manifest, so it must satisfy the reader and the release
    // rules as well as keep its values.
    manifest["release"] = releaseJSON(release);
    auto payload = verify(manifest);
    ASSERT_TRUE(payload && payload->release) << release.format;
    const releaseInfo& read = *payload->release;
    // Ties all nine fields in the same order on both sides; a field added to releaseInfo has to be
    // added here to be compared.
    EXPECT_EQ(
        std::tie(read.format, read.setupSHA256, read.setupBytes, read.version, read.sha256,
                 read.bytes, read.url, read.required, read.published),
        std::tie(release.format, release.setupSHA256, release.setupBytes, release.version,
                 release.sha256, release.bytes, release.url, release.required, release.published));
  }
}

// Spells the address out for each system, so that a change to the product or platform code shows
// up as a failure.
TEST(UpdateManifestPath, NamesThisPlatform) {
#ifdef _WIN32
  EXPECT_EQ(updateManifestPath, "/v3/updates/POS/windows-amd64");
#else
  EXPECT_EQ(updateManifestPath, "/v3/updates/POS/linux-amd64");
#endif
}

}  // namespace
}  // namespace talvek
