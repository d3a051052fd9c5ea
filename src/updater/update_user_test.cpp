/*
 * Checks how profile variables are merged into a user's default environment, and that a launch is
 * refused without a retained user or with unusable profile variables. The merge is tested as a
 * plain function; the launch test goes through the process-wide retained user and releases it
 * again.
 */
#include "updater/update_user.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(UpdateUser, ProfileVariablesReplaceTheDefaultsWhateverTheirLetterCase) {
  // "UserProfile" and "temp" give way to the profile's upper-case names. "TMP" has no "=" and is a
  // different name from TEMP, so it stays, as does the entry that begins with "=".
  std::vector<std::string> defaults = {"ALLUSERSPROFILE=C:\\ProgramData",
                                       "UserProfile=C:\\Users\\Admin",
                                       "Path=C:\\Windows",
                                       "temp=C:\\Windows\\Temp",
                                       "=C:=C:\\",
                                       "TMP"};
  std::map<std::string, std::string> profile = {{"TEMP", "C:\\Users\\Till\\Temp"},
                                                {"USERPROFILE", "C:\\Users\\Till"}};
  // Surviving defaults keep their order; the profile variables follow in the map's order, TEMP
  // before USERPROFILE.
  EXPECT_EQ(originalUserEnvironment(defaults, profile),
            (std::vector<std::string>{"ALLUSERSPROFILE=C:\\ProgramData", "Path=C:\\Windows",
                                      "=C:=C:\\", "TMP", "TEMP=C:\\Users\\Till\\Temp",
                                      "USERPROFILE=C:\\Users\\Till"}));
  EXPECT_EQ(originalUserEnvironment(defaults, {}), defaults);
}

TEST(UpdateUser, LaunchNeedsARetainedUserWithValidProfileVariables) {
  // A path that does not exist, so nothing would start even if a refusal failed to come.
  auto program = std::filesystem::path("/nonexistent/TALVEK POS.exe");
  auto none = launchOriginalUpdateUser(program, {});
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().text,
            "The original Windows user is unavailable. The application will not reopen as "
            "administrator.");

  retainUpdateUser(platform::updateUser{}, {{"HOME", "relative"}, {"USERPROFILE", "relative"}});
  EXPECT_TRUE(updateUserRetained());
  auto invalid = launchOriginalUpdateUser(program, {});
  // Released before the assertions that can end the test early, so a failure does not leave the
  // user retained for later tests in the same process.
  releaseUpdateUser();
  EXPECT_FALSE(updateUserRetained());
  ASSERT_FALSE(invalid);
#ifndef _WIN32
  // (On Windows a user without a token fails earlier, at its default environment.)
  EXPECT_EQ(invalid.error().text, "The original Windows profile environment is unavailable.");
#endif
}

}  // namespace
}  // namespace talvek
