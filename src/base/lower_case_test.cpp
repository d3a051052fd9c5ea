/*
 * Checks lower-casing first for single code points, from a table of pairs, and then for whole
 * UTF-8 texts, including invalid bytes.
 */
#include "base/lower_case.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(LowerCase, MapsEachCodePointByItsSimpleLowerCase) {
  struct mapping {
    char32_t from, to;
  };
  const mapping cases[] = {
      {U'A', U'a'},       {U'z', U'z'},       {U'1', U'1'},
      {0x00C0, 0x00E0},   {0x0130, U'i'},     {0x00B5, 0x00B5},  // micro sign stays
      {0x017F, 0x017F},   {0x03A3, 0x03C3},   {0x03C2, 0x03C2},  // final sigma stays
      {0x0100, 0x0101},   {0x0101, 0x0101},   {0x2126, 0x03C9},  // ohm sign
      {0x212A, U'k'},     {0x1E9E, 0x00DF},   {0x01C5, 0x01C6},  // title-case digraph
      {0x13A0, 0xAB70},   {0xAB70, 0xAB70},   {0x10400, 0x10428},
      {0x1E921, 0x1E943}, {0x1E922, 0x1E922}, {0x10FFFF, 0x10FFFF},
  };
  for (const auto& c : cases) {
    // The casts let the values print as numbers, in hex for the message: C++20 deletes the char
    // stream's output of char32_t.
    EXPECT_EQ(static_cast<std::uint32_t>(lowerCase(c.from)), static_cast<std::uint32_t>(c.to))
        << std::hex << static_cast<std::uint32_t>(c.from);
  }
}

TEST(LowerCase, MapsTextAndReplacesInvalidBytes) {
  EXPECT_EQ(lowerCaseText("C:\\\u00C4RGER\\\u0130stanbul"), "c:\\\u00E4rger\\istanbul");
  // The literal is split because \xFFB would be read as one escape.
  EXPECT_EQ(lowerCaseText("A\xFF"
                          "B\xC3"),
            "a\uFFFDb\uFFFD");
  EXPECT_EQ(lowerCaseText(""), "");
}

}  // namespace
}  // namespace talvek
