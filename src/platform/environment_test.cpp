/*
 * Checks that text survives a round trip through the environment and that a folder can be taken
 * from it.
 */
#include "platform/environment.h"

#include <gtest/gtest.h>

#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

TEST(Environment, SetReadAndRemove) {
  const std::string name = "TALVEK_TEST_ENVIRONMENT";
  scopedVariable restore(name, std::nullopt);
  EXPECT_FALSE(environmentVariable(name));

  // The accented text holds UTF-8 sequences of two, three and four bytes. The empty string comes
  // last to show that a variable set to nothing still reads as a value, unlike a removed one.
  for (std::string value : {"plain", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", ""}) {
    ASSERT_TRUE(setEnvironmentVariable(name, value));
    EXPECT_EQ(environmentVariable(name), value);
  }
  ASSERT_TRUE(setEnvironmentVariable(name, std::nullopt));
  EXPECT_FALSE(environmentVariable(name));
}

TEST(Environment, FolderFromAVariable) {
  const std::string name = "TALVEK_TEST_FOLDER";
  {
    scopedVariable set(name, "caf\xC3\xA9");
    auto folder = folderFromEnvironment(name);
    ASSERT_TRUE(folder) << folder.error().text;
    // The same name given as bytes and as a u8 literal must meet in one path.
    EXPECT_EQ(*folder, std::filesystem::path(u8"caf\u00e9"));
  }
  for (std::optional<std::string> value :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    scopedVariable unset(name, value);
    auto folder = folderFromEnvironment(name);
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().text, "The TALVEK_TEST_FOLDER environment variable is not set.");
  }
}

}  // namespace
}  // namespace talvek::platform
