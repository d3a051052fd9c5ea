/*
 * Checks readLogoFile on real files in a temporary folder that is made for each test and removed
 * after it. The tests cover the choice of media type by name, the size limit from both sides, and
 * the errors for a file that is missing or refused by its name.
 */
#include "desktop/logo_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "base/base64.h"
#include "platform/os_error.h"

namespace talvek {
namespace {

class LogoFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps test runs going on at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() /
             ("talvek-logo-" + std::to_string(std::random_device()()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    std::filesystem::path file = folder / name;
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before its path is returned.
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  std::filesystem::path folder;
};

TEST_F(LogoFile, TheExtensionChoosesTheMediaTypeWhateverTheContent) {
  struct row {
    const char* name;
    const char* mediaType;  // nullptr: refused
  };
  // The last dot decides: "logo.png.webp" is WebP and "logo.webp.txt" is refused. In ".png" the
  // whole name is the extension, while "logo." yields just "." and matches no type.
  const row rows[] = {
      {"Shop.PNG", "image/png"},       {"logo.png", "image/png"},   {"logo.jpg", "image/jpeg"},
      {"logo.JPeG", "image/jpeg"},     {"logo.webp", "image/webp"}, {".png", "image/png"},
      {"logo.png.webp", "image/webp"}, {"logo.gif", nullptr},       {"logo", nullptr},
      {"logo.webp.txt", nullptr},      {"logo.", nullptr},          {"logo.pngx", nullptr},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    auto logo = readLogoFile(write(r.name, "GIF89a not a picture of that type"));
    if (r.mediaType == nullptr) {
      ASSERT_FALSE(logo);
      EXPECT_EQ(logo.error().text, "Choose PNG, JPG or WebP.");
      continue;
    }
    ASSERT_TRUE(logo) << logo.error().text;
    EXPECT_EQ((*logo)["name"], r.name);
    EXPECT_EQ((*logo)["uri"], "data:" + std::string(r.mediaType) + ";base64," +
                                  base64StdEncode("GIF89a not a picture of that type"));
    // Two members, so nothing besides name and uri is in the answer.
    EXPECT_EQ(logo->size(), 2u);
  }
}

TEST_F(LogoFile, AtMostTenMillionBytes) {
  // The limit itself is accepted: 10000000 bytes pass and 10000001 are refused.
  auto exact = readLogoFile(write("exact.png", std::string(logoSizeLimit, '\xAB')));
  ASSERT_TRUE(exact) << exact.error().text;
  EXPECT_EQ((*exact)["uri"],
            "data:image/png;base64," + base64StdEncode(std::string(logoSizeLimit, '\xAB')));

  auto over = readLogoFile(write("over.png", std::string(logoSizeLimit + 1, '\xAB')));
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, "Choose a logo under 10 MB.");

  auto empty = readLogoFile(write("empty.webp", ""));
  ASSERT_TRUE(empty) << empty.error().text;
  // An empty file is no error; its Base64 text is empty, so the URI ends at the comma.
  EXPECT_EQ((*empty)["uri"], "data:image/webp;base64,");
}

TEST_F(LogoFile, OpenErrorsArePassedOn) {
  auto missing = readLogoFile(folder / "missing.png");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(platform::isNotFound(missing.error())) << missing.error().text;
  // The type is checked before the file is opened.
  EXPECT_EQ(readLogoFile(folder / "missing.gif").error().text, "Choose PNG, JPG or WebP.");
}

}  // namespace
}  // namespace talvek
