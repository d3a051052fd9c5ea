/*
 * Checks through a small failing function that a result carries either its value or its error, and
 * that wrap adds context without losing the code.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

result<int> half(int n) {
  if (n % 2 != 0) return fail("odd number", 22);
  return n / 2;
}

TEST(Error, WrapPutsContextBeforeCauseAndKeepsCode) {
  auto r = half(3);
  ASSERT_FALSE(r);
  error e = wrap("Could not halve", r.error());
  EXPECT_EQ(e.text, "Could not halve: odd number");
  EXPECT_EQ(e.code, 22);
  // Wrapping twice puts the outermost context first.
  EXPECT_EQ(wrap("outer", e).text, "outer: Could not halve: odd number");
}

TEST(Error, ValueCarriesThrough) {
  auto r = half(8);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, 4);
}

}  // namespace
}  // namespace talvek
