// Envelopes signed by OpenSSL, the reference implementation the maker's service and
// tools may use, pass decodeSigned; this launcher's own signatures verify in OpenSSL.

#include <gtest/gtest.h>

#include <string>

#include "base/base64.h"
#include "base/envelope_signing.h"
#include "base/signed_envelope.h"
#include "base/signing.h"
#include "platform/child_process.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

struct sampleRecord {
  std::string name;
};

// The overload for sampleRecord that decodeSigned needs to turn the verified JSON into a record.
status readSignedRecord(const jsonValue& value, sampleRecord& record) {
  return readJSONRecord(value, {{"name", record.name}});
}

// Runs openssl with the arguments; its standard output.
std::string openssl(std::vector<std::string> arguments) {
  platform::childSpec spec{.program = "/usr/bin/openssl", .arguments = std::move(arguments)};
  spec.output = platform::stdioTarget::pipe();
  spec.errorOutput = platform::stdioTarget::pipe();
  auto run = platform::runAndCapture(spec, {});
  // EXPECT, not ASSERT, because gtest's ASSERT macros need a function that returns void. A failed
  // run gives the caller an empty string, and the caller's own checks then stop or fail the test.
  EXPECT_TRUE(run) << run.error().text;
  if (!run) return {};
  EXPECT_EQ(run->exitCode, 0) << run->errorOutput;
  return run->output;
}

// A new key made by OpenSSL: the PEM file and the public key's 32 bytes.
std::string newOpenSSLKey(const platform::testFolder& folder) {
  const auto key = folder / "signing.key";
  openssl({"genpkey", "-algorithm", "ed25519", "-out", key.string()});
  const std::string der = openssl({"pkey", "-in", key.string(), "-pubout", "-outform", "DER"});
  // An Ed25519 public key in DER is 44 bytes, a 12-byte header and then the raw key, so the last
  // 32 bytes are the key. Shorter output becomes an empty string, which the caller's size check
  // catches.
  return der.size() >= 32 ? der.substr(der.size() - 32) : std::string();
}

TEST(OpenSSLSignatures, SignedByOpenSSLPassDecodeSigned) {
  platform::testFolder folder;
  const std::string publicKey = newOpenSSLKey(folder);
  ASSERT_EQ(publicKey.size(), 32u);
  const std::string payload = R"({"name":"signed by openssl"})";
  platform::writeBytes(folder / "payload.json", payload);
  // Ed25519 signs the message itself and not a digest made beforehand, hence -rawin. The signature
  // arrives as raw bytes on standard output and has to be encoded before decodeSigned can take it.
  const std::string signature =
      openssl({"pkeyutl", "-sign", "-inkey", (folder / "signing.key").string(), "-rawin", "-in",
               (folder / "payload.json").string()});
  ASSERT_EQ(signature.size(), 64u);

  sampleRecord record;
  ASSERT_TRUE(decodeSigned(base64RawURLEncode(payload), base64RawURLEncode(signature),
                           base64StdEncode(publicKey), supportPayloadLimit, record));
  EXPECT_EQ(record.name, "signed by openssl");

  std::string changed = payload;
  // Byte 10 is the 'i' of "signed", which becomes 'h'. The payload is still valid JSON of the same
  // length, so the signature is the one thing that can refuse it.
  changed[10] ^= 0x01;
  auto refused = decodeSigned(base64RawURLEncode(changed), base64RawURLEncode(signature),
                              base64StdEncode(publicKey), supportPayloadLimit, record);
  // ASSERT, because error() may be read only from a failed result.
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "signature verification failed");
}

// The opposite direction: a key pair and signature made here are written out in the forms openssl
// reads, so a private quirk shared by our signer and verifier would show up.
TEST(OpenSSLSignatures, OurSignaturesVerifyInOpenSSL) {
  platform::testFolder folder;
  const auto pair = ed25519NewKeyPair();
  ASSERT_TRUE(pair);
  // The public key as SubjectPublicKeyInfo (RFC 8410), which openssl reads as DER.
  const std::string spki =
      std::string("\x30\x2a\x30\x05\x06\x03\x2b\x65\x70\x03\x21\x00", 12) + pair->publicKey;
  platform::writeBytes(folder / "public.der", spki);
  const std::string payload = R"({"name":"signed here"})";
  platform::writeBytes(folder / "payload.json", payload);
  auto texts = signPayload(payload, pair->seed);
  ASSERT_TRUE(texts);
  // signPayload returns the signature as text, while -sigfile expects the raw bytes.
  platform::writeBytes(folder / "payload.sig", *base64RawURLDecode(texts->signature));
  const std::string verdict =
      openssl({"pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey",
               (folder / "public.der").string(), "-rawin", "-in",
               (folder / "payload.json").string(), "-sigfile", (folder / "payload.sig").string()});
  // openssl() has already checked the exit code; the printed verdict is matched as well.
  EXPECT_NE(verdict.find("Signature Verified Successfully"), std::string::npos) << verdict;
}

}  // namespace
}  // namespace talvek
