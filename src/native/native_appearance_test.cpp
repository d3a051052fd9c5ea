/*
 * Drives the appearance functions through real files in a test folder and checks both the palette
 * in memory and the exact bytes on disk. The fixture points the per-user cache variable at that
 * folder and resets the shared state around each test. The cases cover when the file is written,
 * which colour objects are accepted, how a binding moves the folder, and what happens when the
 * folder cannot be had.
 */
#include "native/native_appearance.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

using platform::readBytes;
using platform::scopedVariable;
using platform::testFolder;
using platform::writeBytes;

// The parse result is dereferenced unchecked, so text must be valid JSON.
jsonValue message(std::string_view text) { return *parseJSON(text, 1 << 16); }

// A process appearance as at start, with the per-user cache folder in a test folder.
class NativeAppearance : public testing::Test {
 protected:
  // The state is a function-local static that outlives a test; a leftover themeSaved would
  // suppress the first write of the next one.
  void SetUp() override { nativeAppearance() = {}; }
  void TearDown() override { nativeAppearance() = {}; }

  std::filesystem::path file() const { return cache / "TALVEK POS" / "update-appearance.json"; }

  // Declared before cacheVariable, whose initializer reads cache.path().
  testFolder cache;
#ifdef _WIN32
  scopedVariable cacheVariable{"LOCALAPPDATA", cache.path().string()};
#else
  scopedVariable cacheVariable{"XDG_CACHE_HOME", cache.path().string()};
#endif
};

TEST_F(NativeAppearance, FirstMessageAlwaysWritesLaterOnlyChanges) {
  applyNativeAppearance(message(R"({"theme":"dark"})"), "");
  EXPECT_EQ(currentNativePalette(), darkNativePalette);
  EXPECT_EQ(readBytes(file()), R"({"dark":true})");
  EXPECT_TRUE(readUpdateTheme(""));

  // With the file gone, a repeated write would show; the state is already saved and dark, so none
  // happens.
  std::filesystem::remove(file());
  applyNativeAppearance(message(R"({"theme":"dark"})"), "");
  EXPECT_FALSE(std::filesystem::exists(file()));

  // The theme is compared exactly, so "Dark" counts as light, and that change writes the file
  // again.
  applyNativeAppearance(message(R"({"theme":"Dark"})"), "");
  EXPECT_EQ(currentNativePalette(), lightNativePalette);
  EXPECT_EQ(readBytes(file()), R"({"dark":false})");
  EXPECT_FALSE(readUpdateTheme(""));
}

TEST_F(NativeAppearance, FirstMessageWritesEvenWhenItKeepsTheLightLook) {
  applyNativeAppearance(jsonValue(), "");
  EXPECT_EQ(readBytes(file()), R"({"dark":false})");
  EXPECT_TRUE(nativeAppearance().themeSaved);
  EXPECT_EQ(currentNativePalette(), lightNativePalette);
}

TEST_F(NativeAppearance, CompleteColoursReplaceThePalette) {
  // Member names match in any case, blanks around a colour are dropped and the extra member is
  // ignored.
  applyNativeAppearance(message(R"({"THEME":"dark","colors":{
      "background":"#ABC","field":" #102030 ","text":"#ff0000","muted":"#00ff00",
      "line":"#0000ff","accent":"#010203","ACCENTTEXT":"#fEdCbA","extra":5}})"),
                        "");
  EXPECT_TRUE(nativeAppearance().darkAppearance);
  // Red sits in the low byte, so "#102030" becomes 0x302010; the short "#ABC" doubles each digit
  // to AA, BB, CC and becomes 0xCCBBAA.
  EXPECT_EQ(currentNativePalette(), (nativePalette{.background = 0xCCBBAA,
                                                   .field = 0x302010,
                                                   .text = 0x0000FF,
                                                   .muted = 0x00FF00,
                                                   .line = 0xFF0000,
                                                   .accent = 0x030201,
                                                   .accentText = 0xBADCFE}));

  // The next message without colours drops the custom palette.
  applyNativeAppearance(message(R"({"theme":"dark"})"), "");
  EXPECT_EQ(currentNativePalette(), darkNativePalette);
}

TEST_F(NativeAppearance, AnyBadColourLeavesTheDefaultsOfTheTheme) {
  const std::string good = R"("field":"#102030","text":"#102030","muted":"#102030",)"
                           R"("line":"#102030","accent":"#102030","accentText":"#102030")";
  // Each entry spoils only the background: too few digits, no "#", a number (1056816 is 0x102030),
  // null, a digit that is not hexadecimal, and finally no member at all.
  const std::string badBackgrounds[] = {
      R"("background":"#1020",)", R"("background":"102030",)",  R"("background":1056816,)",
      R"("background":null,)",    R"("background":"#10203z",)", "",
  };
  for (const auto& theme : {"dark", "light"}) {
    for (const auto& background : badBackgrounds) {
      applyNativeAppearance(message(std::string(R"({"theme":")") + theme + R"(","colors":{)" +
                                    background + good + "}}"),
                            "");
      EXPECT_FALSE(nativeAppearance().customPalette) << background;
      EXPECT_EQ(currentNativePalette(),
                std::string_view(theme) == "dark" ? darkNativePalette : lightNativePalette);
    }
  }
  applyNativeAppearance(message(R"({"theme":"dark","colors":"#102030"})"), "");
  EXPECT_EQ(currentNativePalette(), darkNativePalette);
}

TEST_F(NativeAppearance, UnreadableFilesReadAsLight) {
  EXPECT_FALSE(readUpdateTheme(""));
  std::filesystem::create_directories(file().parent_path());
  // Cut-off JSON, a number instead of a boolean, an array, and text after the object.
  for (auto text : {"{\"dark\":", "{\"dark\":1}", "[true]", "{\"Dark\":true} x"}) {
    writeBytes(file(), text);
    EXPECT_FALSE(readUpdateTheme("")) << text;
  }
  writeBytes(file(), "{\"DARK\":true,\"other\":1}");
  EXPECT_TRUE(readUpdateTheme(""));
}

TEST_F(NativeAppearance, BoundUpdateCacheNamesTheFolderTwoLevelsUp) {
  // Going up two levels drops the hexadecimal name and then "updates".
  auto bound = cache / "elsewhere" / "TALVEK POS" / "updates" / "0123456789abcdef0123456789abcdef";
  const std::string binding = bound.string();
  auto folder = updateAppearanceDirectory(binding);
  ASSERT_TRUE(folder) << folder.error().text;
  EXPECT_EQ(*folder, cache / "elsewhere" / "TALVEK POS");

  saveUpdateTheme(true, binding);
  EXPECT_EQ(readBytes(cache / "elsewhere" / "TALVEK POS" / "update-appearance.json"),
            R"({"dark":true})");
  EXPECT_TRUE(readUpdateTheme(binding));
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(NativeAppearance, WithoutAUserCacheFolderNothingIsReadOrWritten) {
#ifdef _WIN32
  scopedVariable noCache{"LOCALAPPDATA", std::nullopt};
#else
  // Both variables have to go, since the XDG rules fall back to .cache under HOME.
  scopedVariable noCache{"XDG_CACHE_HOME", std::nullopt};
  scopedVariable noHome{"HOME", std::nullopt};
#endif
  EXPECT_FALSE(updateAppearanceDirectory(""));
  applyNativeAppearance(message(R"({"theme":"dark"})"), "");
  // Set although nothing could be written, so the same theme sent again does not retry the save.
  EXPECT_TRUE(nativeAppearance().themeSaved);
  EXPECT_EQ(currentNativePalette(), darkNativePalette);
  EXPECT_FALSE(readUpdateTheme(""));
  EXPECT_TRUE(cache.names().empty());
}

TEST_F(NativeAppearance, AFileInPlaceOfTheFolderFailsSilently) {
  // A plain file takes the folder's name, so the save gives up before writing and leaves its bytes
  // alone.
  writeBytes(cache / "TALVEK POS", "not a folder");
  saveUpdateTheme(true, "");
  EXPECT_EQ(readBytes(cache / "TALVEK POS"), "not a folder");
  EXPECT_FALSE(readUpdateTheme(""));
}

}  // namespace
}  // namespace talvek
