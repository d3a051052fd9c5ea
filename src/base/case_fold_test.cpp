#include "base/case_fold.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(CaseFold, FoldsEachScriptToOneForm) {
  struct row {
    char32_t cp;
    char32_t folded;
  };
  const row cases[] = {
      {U'A', U'a'},
      {U'z', U'z'},
      {U'@', U'@'},
      {U'[', U'['},
      {U'\u00C0', U'\u00E0'},          // À
      {U'\u00DE', U'\u00FE'},          // Þ
      {U'\u00D7', U'\u00D7'},          // × is not a letter
      {U'\u00DF', U'\u00DF'},          // ß has no one-letter fold
      {U'\u00B5', U'\u03BC'},          // micro sign folds to μ
      {U'\u0100', U'\u0101'},          // Ā
      {U'\u0101', U'\u0101'},          // ā
      {U'\u0141', U'\u0142'},          // Ł
      {U'\u0178', U'\u00FF'},          // Ÿ
      {U'\u017F', U'\u0073'},          // long s
      {U'\u0130', U'\u0130'},          // dotted İ keeps its dot
      {U'\u0391', U'\u03B1'},          // Α
      {U'\u03A3', U'\u03C3'},          // Σ
      {U'\u03C2', U'\u03C3'},          // final ς
      {U'\u03D0', U'\u03B2'},          // curled β
      {U'\u0401', U'\u0451'},          // Ё
      {U'\u0416', U'\u0436'},          // Ж
      {U'\u0460', U'\u0461'},          // Ѡ
      {U'\u0461', U'\u0461'},          // ѡ
      {U'\u1E9E', U'\u00DF'},          // capital ẞ
      {U'\u1F88', U'\u1F80'},          // ᾈ
      {U'\u212A', U'k'},               // Kelvin sign
      {U'\uFF21', U'\uFF41'},          // fullwidth Ａ
      {U'\uAB70', U'\u13A0'},          // Cherokee folds to the capital
      {U'\U00010400', U'\U00010428'},  // Deseret
      {U'\u4E2D', U'\u4E2D'},          // no case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(foldCase(c.cp)), static_cast<unsigned>(c.folded))
        << std::hex << static_cast<unsigned>(c.cp);
  }
}

TEST(CaseFold, EqualFoldComparesTextOfDifferentByteLengths) {
  EXPECT_TRUE(equalFold("Shop", "sHOP"));
  EXPECT_TRUE(equalFold("\xE2\x84\xAA", "k"));  // Kelvin sign, 3 bytes against 1
  EXPECT_TRUE(equalFold("\xC5\xBF", "S"));      // long s
  EXPECT_FALSE(equalFold("Shop", "Shops"));
  EXPECT_FALSE(equalFold("Shops", "Shop"));
  EXPECT_TRUE(equalFold("", ""));
  EXPECT_FALSE(equalFold("\xC3\x9F", "ss"));        // ß against ss: no full folding
  EXPECT_FALSE(equalFold("\xFF", "\xEF\xBF\xBD"));  // invalid byte against U+FFFD
  EXPECT_FALSE(equalFold("\xC3", "\xC4"));          // truncated sequences differ
  EXPECT_TRUE(equalFold("A\xC3", "a\xC3"));
}

}  // namespace
}  // namespace talvek
