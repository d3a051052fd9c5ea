/*
 * Checks key derivation and signing against published vectors, then checks fresh key pairs by a
 * round trip through the separate verifier. The vectors pin the exact bytes, while the round trip
 * covers random seeds, for which no expected output can be written down.
 */
#include "base/signing.h"

#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "base/signature.h"
#include "base/signature_fixture.h"

namespace talvek {
namespace {

// Shows binary results as lower-case hex, so they compare with the vectors' text and a mismatch
// prints readably.
std::string hex(std::string_view text) {
  return hexLower({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

struct signingCase {
  const char* name;
  std::string seed;
  std::string message;
  const char* publicKey;
  const char* signature;
};

// RFC 8032 section 7.1: signing is deterministic, so the signatures must match exactly.
TEST(Ed25519Signing, MatchesTheRfc8032Vectors) {
  // The messages have zero, one and two bytes, so the empty message is covered as well. Each
  // signature is written as two adjacent literals of 64 digits, which the compiler joins: R in the
  // first, S in the second.
  const signingCase vectors[] = {
      {"TEST 1", hexBytes("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60"), "",
       "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
       "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
       "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
      {"TEST 2", hexBytes("4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb"),
       hexBytes("72"), "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
       "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
       "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
      {"TEST 3", hexBytes("c5aa8df43f9f837bedb7442f31dcb7b166d38535076f094b85ce3a2e0b4458f7"),
       hexBytes("af82"), "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
       "6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
       "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a"},
  };
  for (const signingCase& v : vectors) {
    SCOPED_TRACE(v.name);
    auto publicKey = ed25519PublicKey(v.seed);
    ASSERT_TRUE(publicKey) << publicKey.error().text;
    EXPECT_EQ(hex(*publicKey), v.publicKey);
    auto signature = ed25519Sign(v.seed, v.message);
    ASSERT_TRUE(signature) << signature.error().text;
    EXPECT_EQ(hex(*signature), v.signature);
  }
}

TEST(Ed25519Signing, NewKeyPairsSignWhatTheirPublicKeyVerifies) {
  auto first = ed25519NewKeyPair();
  auto second = ed25519NewKeyPair();
  ASSERT_TRUE(first && second);
  // Equal seeds would mean that the generator repeats itself or that the seed was left at its
  // initial zeros.
  EXPECT_NE(first->seed, second->seed);
  auto signature = ed25519Sign(first->seed, "payload");
  ASSERT_TRUE(signature);
  EXPECT_TRUE(ed25519Verify(first->publicKey, "payload", *signature));
  // The same signature must fail under the other key, which shows that the result depends on the
  // key and not only on the message.
  EXPECT_FALSE(ed25519Verify(second->publicKey, "payload", *signature));
  // Deriving again from the stored seed must give the stored public key, so keeping the seed alone
  // is enough to restore the pair.
  EXPECT_EQ(ed25519PublicKey(first->seed), first->publicKey);
}

TEST(Ed25519Signing, RefusesASeedOfAnotherSize) {
  // Covers the empty seed, both neighbours of 32, and 64, the length of a seed and public key
  // joined, which some libraries use as the private key.
  for (std::size_t size : {0, 31, 33, 64}) {
    EXPECT_FALSE(ed25519Sign(std::string(size, 'k'), "m")) << size;
    EXPECT_FALSE(ed25519PublicKey(std::string(size, 'k'))) << size;
  }
}

}  // namespace
}  // namespace talvek
