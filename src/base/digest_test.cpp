/*
 * Checks the digest code against published vectors, byte-by-byte streaming against the one-call
 * form, and the hex shape check against near misses.
 */
#include "base/digest.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

// FIPS 180-2 / NIST example vectors.
TEST(Sha256, StandardVectors) {
  struct vector {
    std::string input;
    const char* digest;
  };
  const vector cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The length is printed on failure instead of the text, since one input is a million characters
  // long.
  for (const auto& c : cases) EXPECT_EQ(sha256Hex(c.input), c.digest) << c.input.size();
}

TEST(Sha256, StreamingEqualsOneShotAndResets) {
  std::string text = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
  sha256 h;
  // With 56 characters the padding spills into a second 64-byte block, as 56 + 1 + 8 is 65.
  for (char c : text) h.update(std::string_view(&c, 1));
  EXPECT_EQ(h.finishHex(), sha256Hex(text));
  // finish() leaves the digest ready for a new stream.
  EXPECT_EQ(h.finishHex(), sha256Hex(""));
}

TEST(Sha256, HexShapeCheck) {
  EXPECT_TRUE(isSha256Hex(sha256Hex("x")));
  // Each refusal breaks one rule: length 63, upper case, and a final g outside the digits.
  EXPECT_FALSE(isSha256Hex(std::string(63, 'a')));
  EXPECT_FALSE(isSha256Hex(std::string(64, 'A')));
  EXPECT_FALSE(isSha256Hex(std::string(63, 'a') + "g"));
}

}  // namespace
}  // namespace talvek
