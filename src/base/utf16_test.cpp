/*
 * Pins the conversions in both directions, above all what becomes of input that has no exact
 * counterpart: NUL characters, malformed UTF-8 and unpaired surrogates. Bytes are spelled as
 * escapes, so the expectations do not depend on the source file's encoding.
 */
#include "base/utf16.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(Utf16, RoundTripsAcrossPlanes) {
  // Holds characters of one, two, three and four UTF-8 bytes; the last needs a surrogate pair.
  const std::string text = "Caf\xC3\xA9 \xE2\x82\xAC 5 \xF0\x9F\x98\x80";  // Café € 5 😀
  std::u16string units = nativeUTF16(text);
  EXPECT_EQ(units, u"Caf\u00e9 \u20ac 5 \U0001F600");
  EXPECT_EQ(utf8FromUTF16(units), text);
  EXPECT_EQ(utf16String(units.c_str()), text);
}

TEST(Utf16, NulHandlingDiffersBetweenNativeAndWide) {
  // The explicit length keeps the NUL and the "b"; without it the string would end after "a".
  const std::string text("a\0b", 3);
  EXPECT_EQ(nativeUTF16(text), u"a\uFFFDb");
  EXPECT_FALSE(wide(text).has_value());
  EXPECT_EQ(wide("ab").value(), u"ab");
}

TEST(Utf16, InvalidUTF8BecomesReplacementPerByte) {
  struct row {
    std::string input;
    std::u16string expected;
  };
  // In the truncated row E2 is replaced first, then decoding resumes at 82, which cannot start a
  // sequence, giving the second U+FFFD.
  const row rows[] = {
      {"\xFF", u"\uFFFD"},
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},                    // truncated sequence
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
  };
  for (const auto& r : rows) EXPECT_EQ(nativeUTF16(r.input), r.expected) << r.input;
}

TEST(Utf16, UnpairedSurrogatesDecodeToReplacement) {
  // The "y" after the lone high surrogate must survive, as only a low surrogate may be consumed
  // with it.
  const char16_t lone_high[] = {u'x', 0xD800, u'y', 0};
  const char16_t lone_low[] = {0xDC00, 0};
  const char16_t high_at_end[] = {u'x', 0xDBFF, 0};
  EXPECT_EQ(utf16String(lone_high), "x\xEF\xBF\xBDy");
  EXPECT_EQ(utf16String(lone_low), "\xEF\xBF\xBD");
  EXPECT_EQ(utf16String(high_at_end), "x\xEF\xBF\xBD");
}

TEST(Utf16, StringReadStopsAtNullPointerZeroOrLimit) {
  EXPECT_EQ(utf16String(nullptr), "");
  // The string's own terminator lies ten units past the limit, so only the limit can stop the
  // read.
  std::u16string unterminated(utf16StringLimit + 10, u'a');  // no zero unit inside the limit
  EXPECT_EQ(utf16String(unterminated.c_str()).size(), utf16StringLimit);
}

TEST(Utf16, ArgumentsSkipTheProgramName) {
  const char16_t lone[] = {u'x', 0xD800, 0};
  const char16_t* argv[] = {u"launcher.exe", u"--data", u"C:\\Caf\u00e9", lone, nullptr};
  // The count of 4 includes the program name but not the closing null pointer.
  EXPECT_EQ(utf16Arguments(4, argv),
            (std::vector<std::string>{"--data", "C:\\Caf\xC3\xA9", "x\xEF\xBF\xBD"}));
  EXPECT_TRUE(utf16Arguments(1, argv).empty());
}

}  // namespace
}  // namespace talvek
