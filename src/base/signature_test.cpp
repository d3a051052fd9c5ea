/*
 * Checks ed25519Verify against published vectors and against altered forms of them. One table
 * feeds both the acceptance test and the changed-byte test, while the malleated signature and
 * wrong length tests start from a single vector of it. Each refusal begins with an input that the
 * acceptance test proves good, so a refusal can be put down to the alteration; if the acceptance
 * test fails, the others say little.
 */
#include "base/signature.h"

#include <gtest/gtest.h>

#include <string>

#include "base/signature_fixture.h"

namespace talvek {
namespace {

// Key, message and signature hold raw bytes, already decoded from hex, and may contain zero bytes;
// the name serves only to label failures.
struct signatureCase {
  const char* name;
  std::string publicKey;
  std::string message;
  std::string signature;
};

// RFC 8032 section 7.1.
const signatureCase rfc8032[] = {
    {"TEST 1", hexBytes("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"), "",
     hexBytes("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
              "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b")},
    {"TEST 2", hexBytes("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c"),
     hexBytes("72"),
     hexBytes("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da"
              "085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00")},
    {"TEST 3", hexBytes("fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025"),
     hexBytes("af82"),
     hexBytes("6291d657deec24024827e69c3abe01a30ce548a284743a445e3680d7db5ac3ac"
              "18ff9b538d16f290ae67f760984dc6594a7c15e9716ed28dc027beceea1ec40a")},
    {"TEST 1024", hexBytes("278117fc144c72340f67d0f2316e8386ceffbf2b2428c9c51fef7c597f1d426e"),
     hexBytes("08b8b2b733424243760fe426a4b54908632110a66c2f6591eabd3345e3e4eb98"
              "fa6e264bf09efe12ee50f8f54e9f77b1e355f6c50544e23fb1433ddf73be84d8"
              "79de7c0046dc4996d9e773f4bc9efe5738829adb26c81b37c93a1b270b20329d"
              "658675fc6ea534e0810a4432826bf58c941efb65d57a338bbd2e26640f89ffbc"
              "1a858efcb8550ee3a5e1998bd177e93a7363c344fe6b199ee5d02e82d522c4fe"
              "ba15452f80288a821a579116ec6dad2b3b310da903401aa62100ab5d1a36553e"
              "06203b33890cc9b832f79ef80560ccb9a39ce767967ed628c6ad573cb116dbef"
              "efd75499da96bd68a8a97b928a8bbc103b6621fcde2beca1231d206be6cd9ec7"
              "aff6f6c94fcd7204ed3455c68c83f4a41da4af2b74ef5c53f1d8ac70bdcb7ed1"
              "85ce81bd84359d44254d95629e9855a94a7c1958d1f8ada5d0532ed8a5aa3fb2"
              "d17ba70eb6248e594e1a2297acbbb39d502f1a8c6eb6f1ce22b3de1a1f40cc24"
              "554119a831a9aad6079cad88425de6bde1a9187ebb6092cf67bf2b13fd65f270"
              "88d78b7e883c8759d2c4f5c65adb7553878ad575f9fad878e80a0c9ba63bcbcc"
              "2732e69485bbc9c90bfbd62481d9089beccf80cfe2df16a2cf65bd92dd597b07"
              "07e0917af48bbb75fed413d238f5555a7a569d80c3414a8d0859dc65a46128ba"
              "b27af87a71314f318c782b23ebfe808b82b0ce26401d2e22f04d83d1255dc51a"
              "ddd3b75a2b1ae0784504df543af8969be3ea7082ff7fc9888c144da2af58429e"
              "c96031dbcad3dad9af0dcbaaaf268cb8fcffead94f3c7ca495e056a9b47acdb7"
              "51fb73e666c6c655ade8297297d07ad1ba5e43f1bca32301651339e22904cc8c"
              "42f58c30c04aafdb038dda0847dd988dcda6f3bfd15c4b4c4525004aa06eeff8"
              "ca61783aacec57fb3d1f92b0fe2fd1a85f6724517b65e614ad6808d6f6ee34df"
              "f7310fdc82aebfd904b01e1dc54b2927094b2db68d6f903b68401adebf5a7e08"
              "d78ff4ef5d63653a65040cf9bfd4aca7984a74d37145986780fc0b16ac451649"
              "de6188a7dbdf191f64b5fc5e2ab47b57f7f7276cd419c17a3ca8e1b939ae49e4"
              "88acba6b965610b5480109c8b17b80e1b7b750dfc7598d5d5011fd2dcc5600a3"
              "2ef5b52a1ecc820e308aa342721aac0943bf6686b64b2579376504ccc493d97e"
              "6aed3fb0f9cd71a43dd497f01f17c0e2cb3797aa2a2f256656168e6c496afc5f"
              "b93246f6b1116398a346f1a641f3b041e989f7914f90cc2c7fff357876e506b5"
              "0d334ba77c225bc307ba537152f3f1610e4eafe595f6d9d90d11faa933a15ef1"
              "369546868a7f3a45a96768d40fd9d03412c091c6315cf4fde7cb68606937380d"
              "b2eaaa707b4c4185c32eddcdd306705e4dc1ffc872eeee475a64dfac86aba41c"
              "0618983f8741c5ef68d3a101e8a3b8cac60c905c15fc910840b94c00a0b9d0"),
     hexBytes("0aab4c900501b3e24d7cdf4663326a3a87df5e4843b2cbdb67cbf6e460fec350"
              "aa5371b1508f9f4528ecea23c436d94b5e8fcd4f681e30a6ac00a9704a188a03")},
    {"TEST SHA(abc)", hexBytes("ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf"),
     hexBytes("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
              "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f"),
     hexBytes("dc2a4459e7369633a52b1bf277839a00201009a3efbf3ecb69bea2186c26b589"
              "09351fc9ac90b3ecfdfbc7c66431e0303dca179c138ac17ad9bef1177331a704")},
};

// Picked by position, so a vector inserted ahead of it would silently change which one the later
// tests use. Its message is the two bytes af 82.
const signatureCase& test3 = rfc8032[2];

TEST(Ed25519, AcceptsTheStandardVectors) {
  // Guards the long hex literal against lost or doubled digits: 2046 digits decode to 1023 bytes,
  // although the vector is called 1024. Index 3 has to remain that vector.
  ASSERT_EQ(rfc8032[3].message.size(), 1023u);
  for (const signatureCase& v : rfc8032) {
    EXPECT_TRUE(ed25519Verify(v.publicKey, v.message, v.signature)) << v.name;
  }
}

TEST(Ed25519, RefusesAnyChangedByte) {
  for (const signatureCase& v : rfc8032) {
    // The first and last byte of the key. Flipping the lowest bit of byte 31 changes the encoded
    // coordinate and leaves the sign in the top bit alone.
    for (std::size_t at : {0, 31}) {
      std::string key = v.publicKey;
      key[at] ^= 0x01;
      EXPECT_FALSE(ed25519Verify(key, v.message, v.signature)) << v.name << " key " << at;
    }
    // R is the first half of the signature, S the second.
    for (std::size_t at : {0, 31, 32, 63}) {
      // Offsets 32 and 63 are the lowest and highest byte of the little-endian S. The flip keeps S
      // below the group order in every vector here (TEST 1 ends in 0b, which becomes 0a, against
      // 10 in the order), so the range check lets it through and the refusal has to come from the
      // signature equation.
      std::string signature = v.signature;
      signature[at] ^= 0x01;
      EXPECT_FALSE(ed25519Verify(v.publicKey, v.message, signature)) << v.name << " sig " << at;
    }
    std::string message = v.message;
    // TEST 1 has an empty message, and back() on an empty string is undefined. The longer message
    // tried below still covers that vector.
    if (!message.empty()) {
      message.back() ^= 0x01;
      EXPECT_FALSE(ed25519Verify(v.publicKey, message, v.signature)) << v.name;
    }
    // Appending a byte shows that the whole length is signed, not just a matching beginning.
    EXPECT_FALSE(ed25519Verify(v.publicKey, v.message + 'x', v.signature)) << v.name;
  }
}

// S + L satisfies the verification equation just as S does; RFC 8032 requires S < L.
TEST(Ed25519, RefusesTheMalleatedSignature) {
  // For this vector the top byte of S goes from 0a to 1a. That is above the order's 10, so the
  // range check decides at the first byte it compares, and the sum still fits in 32 bytes.
  const std::string signature = withMalleatedS(test3.signature);
  // Makes sure the helper really altered the signature; otherwise the check below would be run on
  // the valid one.
  ASSERT_NE(signature, test3.signature);
  EXPECT_FALSE(ed25519Verify(test3.publicKey, test3.message, signature));
}

// Every pair has one part of the wrong length, one byte short, one byte long or empty, and keeps
// the other part valid, so neither length check can hide behind the other. Adding '\0' as a char
// appends a real zero byte, giving 33 and 65 bytes; a "\0" literal would append nothing.
TEST(Ed25519, RefusesWrongLengths) {
  const std::string& key = test3.publicKey;
  const std::string& sig = test3.signature;
  const std::pair<std::string, std::string> cases[] = {
      {key.substr(0, 31), sig}, {key + '\0', sig}, {"", sig},
      {key, sig.substr(0, 63)}, {key, sig + '\0'}, {key, ""},
  };
  for (const auto& [k, s] : cases) {
    // The sizes identify the failing pair, since the contents are binary.
    EXPECT_FALSE(ed25519Verify(k, test3.message, s)) << k.size() << " " << s.size();
  }
}

}  // namespace
}  // namespace talvek
