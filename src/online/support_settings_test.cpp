/*
 * Tests verifiedSupport with envelopes signed on the spot. A table row edits a fresh valid
 * payload, signs the result and verifies it at a fixed time, so a refusal comes from the edit and
 * not from a stale signature. The tests go through the payload rules that refuse the whole
 * document, then the settings that fall back one by one, then faults of the envelope itself.
 */
#include "online/support_settings.h"

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "base/base64.h"
#include "base/build_info.h"
#include "base/envelope_signing.h"
#include "base/signature_fixture.h"

namespace talvek {
namespace {

using std::chrono::milliseconds;

// Fixed, so the rows around the 5-minute limit are exact to the millisecond whenever the tests
// run.
const std::int64_t nowMillis = 1'800'000'000'000;
const auto now = std::chrono::system_clock::time_point(milliseconds(nowMillis));

// Made on the first call and kept, so signing and verifying use the same pair.
const ed25519KeyPair& supportSigner() {
  static const ed25519KeyPair pair = testKeyPair("support signer");
  return pair;
}

// The base that the rows edit; it passes unchanged. The product is written out, so these tests
// need a build whose productCode is "POS".
nlohmann::json validPayload() {
  return {{"purpose", "talvek-public-config"},
          {"v", 2},
          {"product", "POS"},
          {"revision", 7},
          {"updated", nowMillis},
          {"settings",
           {{"whatsappNumber", "+44 (20) 7946-0958"},
            {"whatsappName", "Shop Help"},
            {"accentColor", "#0a7cff"}}}};
}

result<supportSettings> verify(const nlohmann::json& payload) {
  // Signing comes after the edit, so the signature fits the edited text and decodeSigned lets it
  // through to the payload rules.
  const signedTexts texts = *signPayload(payload.dump(), supportSigner().seed);
  return verifiedSupport(texts.payload, texts.signature, base64StdEncode(supportSigner().publicKey),
                         now);
}

using change = std::function<void(nlohmann::json&)>;

change set(std::string name, nlohmann::json value) {
  // Captures by copy, because name and value are gone by the time the row's edit runs.
  return [=](nlohmann::json& p) { p[name] = value; };
}
change setting(std::string name, nlohmann::json value) {
  return [=](nlohmann::json& p) { p["settings"][name] = value; };
}

TEST(VerifiedSupport, PayloadRulesRefuseTheWholeDocument) {
  struct row {
    const char* name;
    change edit;
    bool accepted;
  };
  // Limits are tested from both sides: revision and updated at -1 and 0, and updated at 300,000
  // and 300,001 ms ahead.
  const row rows[] = {
      {"valid", [](nlohmann::json&) {}, true},
      {"other purpose", set("purpose", "talvek-update"), false},
      {"format 1", set("v", 1), false},
      {"other product", set("product", "POS2"), false},
      {"negative revision", set("revision", -1), false},
      {"revision 0", set("revision", 0), true},
      {"negative updated", set("updated", -1), false},
      {"updated 0", set("updated", 0), true},
      {"updated 5 minutes ahead", set("updated", nowMillis + 300'000), true},
      {"updated 5 minutes and 1 ms ahead", set("updated", nowMillis + 300'001), false},
      {"updated 10 minutes ahead", set("updated", nowMillis + 600'000), false},
      {"members in other letter case",
       [](nlohmann::json& p) {
         // Copied before the old key is erased. No lower-case purpose remains, so acceptance shows
         // that member names match without regard to case.
         p["PURPOSE"] = p["purpose"];
         p.erase("purpose");
       },
       true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto payload = validPayload();
    r.edit(payload);
    auto verified = verify(payload);
    if (r.accepted) {
      // gtest evaluates the streamed text only when the expectation fails, so error() is not
      // called on a good result.
      EXPECT_TRUE(verified) << verified.error().text;
    } else {
      // ASSERT guards the error() call below, but it also ends the test, so later rows do not run
      // after a failure here.
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error().text, "invalid POS support settings");
    }
  }
}

TEST(VerifiedSupport, EachSettingIsAcceptedOrKeepsItsDefault) {
  const supportSettings defaults = defaultSupport();
  // The literal pins the default accent: changing it must be done here as well as in the header.
  EXPECT_EQ(defaults.accent, "#d10101");
  EXPECT_EQ(defaults.number, supportNumber);
  EXPECT_EQ(defaults.name, supportName);
  struct row {
    const char* name;
    change edit;
    supportSettings expected;
  };
  const std::string name200(200, 'n');
  // A row with a refused setting still expects the other two to be applied, so one refusal must
  // not spread. The number rows aim at one rule each: 16 digits fit the 30-character limit and
  // fail on the digit count, while 10 digits and 21 spaces have a valid digit count and fail on
  // the length of 31.
  const row rows[] = {
      {"all three", [](nlohmann::json&) {}, {"442079460958", "Shop Help", "#0a7cff"}},
      {"no settings", [](nlohmann::json& p) { p.erase("settings"); }, defaults},
      {"number of digits alone",
       setting("whatsappNumber", "15551234567"),
       {"15551234567", "Shop Help", "#0a7cff"}},
      {"number with four digits",
       setting("whatsappNumber", "+1 (2) 3-4"),
       {defaults.number, "Shop Help", "#0a7cff"}},
      {"number with a letter",
       setting("whatsappNumber", "+44 20 7946 095x"),
       {defaults.number, "Shop Help", "#0a7cff"}},
      {"number of 16 digits",
       setting("whatsappNumber", "1234567890123456"),
       {defaults.number, "Shop Help", "#0a7cff"}},
      {"number of 31 characters",
       setting("whatsappNumber", "+1234567890" + std::string(21, ' ')),
       {defaults.number, "Shop Help", "#0a7cff"}},
      {"number not text",
       setting("whatsappNumber", 15551234567),
       {defaults.number, "Shop Help", "#0a7cff"}},
      {"name trimmed", setting("whatsappName", "  Ana \t"), {"442079460958", "Ana", "#0a7cff"}},
      {"name of 200 bytes", setting("whatsappName", name200), {"442079460958", name200, "#0a7cff"}},
      {"name of 201 bytes",
       setting("whatsappName", name200 + "n"),
       {"442079460958", defaults.name, "#0a7cff"}},
      {"name of spaces",
       setting("whatsappName", "   "),
       {"442079460958", defaults.name, "#0a7cff"}},
      {"accent in upper case",
       setting("accentColor", "#ABCDEF"),
       {"442079460958", "Shop Help", "#ABCDEF"}},
      {"accent without #",
       setting("accentColor", "0a7cff"),
       {"442079460958", "Shop Help", "#d10101"}},
      {"accent of 5 digits",
       setting("accentColor", "#0a7cf"),
       {"442079460958", "Shop Help", "#d10101"}},
      {"accent not hex",
       setting("accentColor", "#0a7cfg"),
       {"442079460958", "Shop Help", "#d10101"}},
      {"other keys ignored", setting("theme", "dark"), {"442079460958", "Shop Help", "#0a7cff"}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto payload = validPayload();
    r.edit(payload);
    auto verified = verify(payload);
    // Even a row with a refused setting must verify, since a bad setting does not refuse the
    // document.
    ASSERT_TRUE(verified) << verified.error().text;
    EXPECT_EQ(*verified, r.expected);
  }
}

// Errors of decodeSigned must come through with their own text, not as the settings error.
TEST(VerifiedSupport, SignatureFailuresComeFromTheEnvelope) {
  const signedTexts texts = *signPayload(validPayload().dump(), supportSigner().seed);
  const std::string key = base64StdEncode(supportSigner().publicKey);
  const std::string otherKey = base64StdEncode(testKeyPair("someone else").publicKey);
  auto other = verifiedSupport(texts.payload, texts.signature, otherKey, now);
  ASSERT_FALSE(other);
  EXPECT_EQ(other.error().text, "signature verification failed");
  // The signature does not belong to this text, yet the size error is expected: the size has to be
  // checked before the signature.
  auto tooLarge = verifiedSupport(std::string(48001, 'A'), texts.signature, key, now);
  ASSERT_FALSE(tooLarge);
  EXPECT_EQ(tooLarge.error().text, "signed response too large");
  // null decodes to an empty payload, which the checks refuse.
  const signedTexts null = *signPayload("null", supportSigner().seed);
  // The signature is good here, so the refusal comes from the empty purpose and the zero v.
  auto empty = verifiedSupport(null.payload, null.signature, key, now);
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().text, "invalid POS support settings");
}

}  // namespace
}  // namespace talvek
