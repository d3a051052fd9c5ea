/*
 * Exercises decodeSigned from signed text to filled record, using real signatures made on the
 * spot. A fixture key pair signs payloads through signPayload, and the tests then alter the texts,
 * the key or the limit and look at both the error text and the destination record. The refusal
 * tests start from a record that already holds values, because an untouched destination is as much
 * a part of the contract as the message. The acceptance tests cover line breaks, member matching,
 * the size limit and a null payload.
 */
#include "base/signed_envelope.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "base/base64.h"
#include "base/envelope_signing.h"
#include "base/signature_fixture.h"
#include "base/signing.h"

namespace talvek {
namespace {

struct sampleRecord {
  std::string name;
  std::int64_t count = 0;
};

// Satisfies the signedRecord concept for sampleRecord. decodeSigned calls it unqualified, so it is
// found through the namespace of its argument and has to stay in the same namespace as the record.
status readSignedRecord(const jsonValue& value, sampleRecord& record) {
  return readJSONRecord(value, {{"name", record.name}, {"count", record.count}});
}

// The one signer whose public key keyText() hands out. As a function-local static it is made on
// first use and then shared by the tests.
const ed25519KeyPair& signingKey() {
  static const ed25519KeyPair pair = testKeyPair("envelope signer");
  return pair;
}

std::string keyText() { return base64StdEncode(signingKey().publicKey); }

signedTexts signedBy(const ed25519KeyPair& key, std::string_view payload) {
  return *signPayload(payload, key.seed);
}

signedTexts signedTextsOf(std::string_view payload) { return signedBy(signingKey(), payload); }

// The signature before Base64, for cases that must cut, extend or alter its bytes and then encode
// the result themselves.
std::string rawSignature(std::string_view payload) {
  return *ed25519Sign(signingKey().seed, payload);
}

const std::string goodPayload = R"({"name":"till","count":3})";

// The texts are owned strings, since many rows build them from temporaries that are gone once the
// table is initialised.
struct failureCase {
  const char* name;
  std::string payloadText;
  std::string signatureText;
  std::string key;
  std::size_t limit;
  const char* error;
};

TEST(DecodeSigned, RefusesEachFaultWithItsMessageAndLeavesTheRecordAlone) {
  const signedTexts good = signedTextsOf(goodPayload);
  const std::string key = keyText();
  const std::string oversized(2 * updatePayloadLimit, 'A');  // decodes to 24576 bytes
  // Index 10 is the "i" of "till", so the payload becomes "tTll": still valid JSON of the same
  // length, which leaves the signature as the only thing that can fail.
  std::string tampered = goodPayload;
  tampered[10] = 'T';
  const std::string signature = rawSignature(goodPayload);
  // Several rows are tuned to get past the earlier checks. 128 letters "A" decode to 96 bytes, so
  // only the verifier can refuse them. The undecodable payload "=" beside 129 characters shows
  // that sizes come before decoding. Eleven bytes encode to 15 characters, under twice the limit
  // of 10, so the decoded size is what fails. A signature cut to 62 bytes needs a "=" when
  // encoded, while one of 63 does not. The 43 characters kept of the key are all but its padding,
  // and the URL-safe key is correctly padded, so only its alphabet is wrong.
  const failureCase cases[] = {
      {"payload text of twice the limit passes the size step", oversized, good.signature, key,
       updatePayloadLimit, "invalid signed payload"},
      {"one character more is too large before any decoding", oversized + "=", good.signature, key,
       updatePayloadLimit, "signed response too large"},
      {"signature of 128 characters passes the size step", good.payload, std::string(128, 'A'), key,
       updatePayloadLimit, "signature verification failed"},
      {"signature of 129 characters is too large whatever the payload", "=", std::string(129, 'A'),
       key, updatePayloadLimit, "signed response too large"},
      {"decoded payload over the limit", base64RawURLEncode(std::string(11, 'x')), good.signature,
       key, 10, "invalid signed payload"},
      {"padded payload", base64StdEncode("{}"), good.signature, key, updatePayloadLimit,
       "invalid signed payload"},
      {"payload in the standard alphabet (+)", base64StdEncode("{\">>\":1}").substr(0, 10),
       good.signature, key, updatePayloadLimit, "invalid signed payload"},
      {"payload in the standard alphabet (/)", "e30/", good.signature, key, updatePayloadLimit,
       "invalid signed payload"},
      {"padded signature", good.payload, base64StdEncode(signature.substr(0, 62)), key,
       updatePayloadLimit, "invalid signature"},
      {"signature with +", good.payload, "ab+d", key, updatePayloadLimit, "invalid signature"},
      {"signature with /", good.payload, "ab/d", key, updatePayloadLimit, "invalid signature"},
      {"signature of 63 bytes", good.payload, base64RawURLEncode(signature.substr(0, 63)), key,
       updatePayloadLimit, "signature verification failed"},
      {"signature of 65 bytes", good.payload, base64RawURLEncode(signature + "x"), key,
       updatePayloadLimit, "signature verification failed"},
      {"S not below the group order", good.payload, base64RawURLEncode(withMalleatedS(signature)),
       key, updatePayloadLimit, "signature verification failed"},
      {"payload changed by one byte after signing", base64RawURLEncode(tampered), good.signature,
       key, updatePayloadLimit, "signature verification failed"},
      {"key of another signer", good.payload, good.signature,
       base64StdEncode(testKeyPair("another signer").publicKey), updatePayloadLimit,
       "signature verification failed"},
      {"key without padding", good.payload, good.signature, key.substr(0, 43), updatePayloadLimit,
       "signature verification failed"},
      {"key in the URL-safe alphabet", good.payload, good.signature,
       base64RawURLEncode(std::string(32, '\xfb')) + "=", updatePayloadLimit,
       "signature verification failed"},
      {"key of 31 bytes", good.payload, good.signature,
       base64StdEncode(signingKey().publicKey.substr(0, 31)), updatePayloadLimit,
       "signature verification failed"},
      {"key of 33 bytes", good.payload, good.signature,
       base64StdEncode(signingKey().publicKey + "k"), updatePayloadLimit,
       "signature verification failed"},
  };
  for (const failureCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Values that differ from an empty record, so that both a partial write and a reset to
    // defaults would show.
    sampleRecord record{"kept", 7};
    auto decoded = decodeSigned(c.payloadText, c.signatureText, c.key, c.limit, record);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, c.error);
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.count, 7);
  }
}

TEST(DecodeSigned, ReadsASignedPayloadSkippingLineBreaksInTheTexts) {
  const signedTexts good = signedTextsOf(goodPayload);
  // Breaks the text after 5 and after 12 characters and at its end, which puts one break inside a
  // four-character Base64 group and one between groups. The 86 characters of a signature grow to
  // 90, still below the limit of 128.
  const auto broken = [](const std::string& text) {
    return text.substr(0, 5) + "\r\n" + text.substr(5, 7) + "\n" + text.substr(12) + "\r";
  };
  sampleRecord record;
  ASSERT_TRUE(decodeSigned(broken(good.payload), broken(good.signature), keyText(),
                           updatePayloadLimit, record));
  EXPECT_EQ(record.name, "till");
  EXPECT_EQ(record.count, 3);
}

TEST(DecodeSigned, MatchesMembersWithoutRegardToCaseAndDropsUnknownOnes) {
  // The unknown members include a nested object and a null, so skipping has to cope with more than
  // plain values.
  const std::string payload = R"({"NAME":"front","Count":12,"extra":{"deep":[1,2]},"x":null})";
  const signedTexts texts = signedTextsOf(payload);
  sampleRecord record;
  ASSERT_TRUE(decodeSigned(texts.payload, texts.signature, keyText(), updatePayloadLimit, record));
  EXPECT_EQ(record.name, "front");
  EXPECT_EQ(record.count, 12);
}

TEST(DecodeSigned, AcceptsAPayloadOfExactlyTheLimit) {
  std::string payload = R"({"name":")";
  // The opening part has 9 characters and the closing quote and brace add 2, so the name is filled
  // with 16384 - 9 - 2 = 16373 letters. The encoded text has 21846 characters, well within the
  // first check of 32768.
  payload += std::string(updatePayloadLimit - payload.size() - 2, 'n') + "\"}";
  ASSERT_EQ(payload.size(), updatePayloadLimit);
  const signedTexts texts = signedTextsOf(payload);
  sampleRecord record;
  ASSERT_TRUE(decodeSigned(texts.payload, texts.signature, keyText(), updatePayloadLimit, record));
  EXPECT_EQ(record.name.size(), updatePayloadLimit - 11);
}

TEST(DecodeSigned, ASignedNullLeavesTheRecordEmpty) {
  const signedTexts texts = signedTextsOf("null");
  // The earlier values must vanish: decodeSigned reads into a fresh record, which null leaves at
  // its defaults, and then moves that over the destination.
  sampleRecord record{"earlier", 4};
  ASSERT_TRUE(decodeSigned(texts.payload, texts.signature, keyText(), updatePayloadLimit, record));
  EXPECT_EQ(record.name, "");
  EXPECT_EQ(record.count, 0);
}

TEST(DecodeSigned, PassesOnTheJsonReadersErrorsAndKeepsTheRecord) {
  struct jsonCase {
    const char* payload;
    std::string error;
  };
  // The expected texts are taken from the JSON functions themselves, so a change of their wording
  // does not break this test. What is checked is that decodeSigned hands the error on unchanged.
  const jsonCase cases[] = {
      {R"([{"name":"a"}])", readJSONRecord(jsonValue::array(), {}).error().text},
      {"7", readJSONRecord(jsonValue(7), {}).error().text},
      {R"({"name":"half")", parseJSON(R"({"name":"half")", 100).error().text},
      // The name is read before the count fails; none of it may show.
      {R"({"name":"partial","count":"many"})",
       [] {
         // Only the faulty member is given here, so the expected error is that of the count alone.
         sampleRecord scratch;
         return readSignedRecord(*parseJSON(R"({"count":"many"})", 100), scratch).error().text;
       }()},
  };
  for (const jsonCase& c : cases) {
    SCOPED_TRACE(c.payload);
    // Even the malformed payloads are properly signed; otherwise verification would refuse them
    // before the JSON reader ran.
    const signedTexts texts = signedTextsOf(c.payload);
    sampleRecord record{"kept", 1};
    auto decoded =
        decodeSigned(texts.payload, texts.signature, keyText(), updatePayloadLimit, record);
    ASSERT_FALSE(decoded);
    EXPECT_EQ(decoded.error().text, c.error);
    EXPECT_EQ(record.name, "kept");
    EXPECT_EQ(record.count, 1);
  }
}

}  // namespace
}  // namespace talvek
