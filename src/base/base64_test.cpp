#include "base/base64.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

struct base64Case {
  std::string bytes;
  const char* standard;
  const char* rawURL;
};

// RFC 4648 section 10, plus bytes whose encodings use the two characters in which
// the alphabets differ.
const base64Case vectors[] = {
    {"", "", ""},
    {"f", "Zg==", "Zg"},
    {"fo", "Zm8=", "Zm8"},
    {"foo", "Zm9v", "Zm9v"},
    {"foob", "Zm9vYg==", "Zm9vYg"},
    {"fooba", "Zm9vYmE=", "Zm9vYmE"},
    {"foobar", "Zm9vYmFy", "Zm9vYmFy"},
    {"\xfb\xff\xbf", "+/+/", "-_-_"},
    {"\xfb\xff", "+/8=", "-_8"},
    {std::string("\0\0", 2), "AAA=", "AAA"},
};

TEST(Base64, StandardVectors) {
  for (const auto& v : vectors) {
    EXPECT_EQ(base64StdEncode(v.bytes), v.standard);
    EXPECT_EQ(base64StdDecode(v.standard), v.bytes) << v.standard;
  }
}

TEST(Base64, RawURLVectors) {
  for (const auto& v : vectors) {
    EXPECT_EQ(base64RawURLEncode(v.bytes), v.rawURL);
    EXPECT_EQ(base64RawURLDecode(v.rawURL), v.bytes) << v.rawURL;
  }
}

TEST(Base64, RoundTripsEveryByteValueAtEveryLengthRemainder) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t length = 253; length <= all.size(); ++length) {
    const std::string bytes = all.substr(256 - length) + all.substr(0, 256 - length);
    EXPECT_EQ(base64StdDecode(base64StdEncode(bytes)), bytes) << length;
    EXPECT_EQ(base64RawURLDecode(base64RawURLEncode(bytes)), bytes) << length;
  }
}

TEST(Base64, LeftoverBitsInTheLastQuantumAreIgnored) {
  EXPECT_EQ(base64StdDecode("Zh=="), "f");
  EXPECT_EQ(base64StdDecode("Zm9="), "fo");
  EXPECT_EQ(base64RawURLDecode("Zh"), "f");
  EXPECT_EQ(base64RawURLDecode("Zm9"), "fo");
}

TEST(Base64, RawURLSkipsLineBreaksAnywhere) {
  EXPECT_EQ(base64RawURLDecode("Zm9v\r\nYmFy"), "foobar");
  EXPECT_EQ(base64RawURLDecode("\nZ\rm\n8\r\n"), "fo");
  EXPECT_EQ(base64RawURLDecode("\r\n\r\n"), "");
}

struct refusal {
  std::string text;
  std::size_t offset;
};

void expectRefused(result<std::string> (*decode)(std::string_view), const refusal& r) {
  const auto decoded = decode(r.text);
  ASSERT_FALSE(decoded.has_value()) << r.text;
  EXPECT_EQ(decoded.error().text, "illegal base64 data at input byte " + std::to_string(r.offset))
      << r.text;
}

TEST(Base64, StandardRefusals) {
  const refusal cases[] = {
      {"Zg", 0},            // padding missing
      {"Zm9vYmE", 4},       // padding missing after whole quanta
      {"Zg=", 3},           // half the padding
      {"Z===", 1},          // padding after one character
      {"====", 0},          // padding alone
      {"Zg==Zg==", 4},      // text after the padding
      {"Zm8==", 4},         // one pad too many
      {"Z", 0},             // length 1 mod 4
      {"Zm9vY", 4},         // length 1 mod 4 after whole quanta
      {"-_8=", 0},          // URL-safe alphabet
      {"Zm9v\r\nYmFy", 4},  // line breaks are not skipped here
      {"Zm9v YmFy", 4},     // nor spaces
      {"Zg==\n", 4},        // nor a final newline
      {std::string("Zm\0v", 4), 2},
      {"Zm\xc3\xa9", 2},
  };
  for (const auto& r : cases) expectRefused(base64StdDecode, r);
}

TEST(Base64, RawURLRefusals) {
  const refusal cases[] = {
      {"Zg==", 2},      // any padding
      {"Zm8=", 3},      //
      {"=", 0},         //
      {"+/8", 0},       // standard alphabet
      {"Zm9/", 3},      //
      {"Z", 0},         // length 1 mod 4
      {"Zm9vY", 4},     // length 1 mod 4 after whole quanta
      {"Z\r\n", 0},     // skipped characters do not complete a quantum
      {"Zm 9v", 2},     // whitespace other than CR and LF
      {"Zm\t9v", 2},    //
      {"Zm9v\x80", 4},  // bytes outside ASCII
  };
  for (const auto& r : cases) expectRefused(base64RawURLDecode, r);
}

}  // namespace
}  // namespace talvek
