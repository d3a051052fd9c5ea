/*
 * Draws two nonces and checks their form and that they differ.
 */
#include "base/nonce.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace talvek {
namespace {

TEST(Nonce, IsThirtyTwoLowerCaseHexDigitsAndNeverRepeats) {
  const auto first = newNonce();
  const auto second = newNonce();
  ASSERT_TRUE(first.has_value());
  ASSERT_TRUE(second.has_value());
  for (const std::string& nonce : {*first, *second}) {
    EXPECT_EQ(nonce.size(), 32u);
    EXPECT_TRUE(std::all_of(nonce.begin(), nonce.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    })) << nonce;
  }
  // With 16 random bytes behind each nonce, an equal pair by chance is too unlikely to make this
  // test unstable.
  EXPECT_NE(*first, *second);
}

}  // namespace
}  // namespace talvek
