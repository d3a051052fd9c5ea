/*
 * Checks the colour parser with accepted and refused texts, then uses it to compare both default
 * palettes with their colours written as text. The second test therefore depends on what the first
 * one checks.
 */
#include "native/native_palette.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(NativePalette, ColourTexts) {
  struct testCase {
    std::string_view text;
    std::optional<nativeColor> colour;
  };
  // "#+10203", "# 10203" and "#10 203" have the right length and the leading #, so only the digit
  // check can refuse them.
  const testCase cases[] = {
      {"#ff0000", 0x0000FF},      {"#00FF00", 0x00FF00},     {"#0000ff", 0xFF0000},
      {"#ABC", 0xCCBBAA},         {"#abc", 0xCCBBAA},        {" \t#102030\n ", 0x302010},
      {"#1020", std::nullopt},    {"102030", std::nullopt},  {"#10203", std::nullopt},
      {"#1020304", std::nullopt}, {"#10203g", std::nullopt}, {"#+10203", std::nullopt},
      {"# 10203", std::nullopt},  {"#-1", std::nullopt},     {"", std::nullopt},
      {"#", std::nullopt},        {"red", std::nullopt},     {"#10 203", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parseNativeColor(c.text), c.colour) << c.text;
}

TEST(NativePalette, DefaultsAreTheDocumentedColours) {
  struct testCase {
    // A pointer to member lets one row check the same field in both palettes.
    nativeColor nativePalette::*field;
    std::string_view light;
    std::string_view dark;
  };
  const testCase cases[] = {
      {&nativePalette::background, "#ffffff", "#080808"},
      {&nativePalette::field, "#f6f8fb", "#101010"},
      {&nativePalette::text, "#202733", "#f5f5f5"},
      {&nativePalette::muted, "#586577", "#b8b8b8"},
      {&nativePalette::line, "#d6dce5", "#303030"},
      {&nativePalette::accent, "#d10101", "#d10101"},
      {&nativePalette::accentText, "#bc0606", "#ff7279"},
  };
  for (const auto& c : cases) {
    // An optional equals a plain colour only when it holds one, so a text that does not parse
    // fails here too.
    EXPECT_EQ(parseNativeColor(c.light), lightNativePalette.*c.field) << c.light;
    EXPECT_EQ(parseNativeColor(c.dark), darkNativePalette.*c.field) << c.dark;
  }
}

}  // namespace
}  // namespace talvek
