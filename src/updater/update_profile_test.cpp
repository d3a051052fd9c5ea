/*
 * Tests the rules for a kept environment, the capture from the process and the text form of the
 * current user. The cases are built from updateProfileVariables rather than from fixed names, so
 * the same code covers the table of each system. Validity is tested by spoiling one variable at a
 * time in a set that otherwise passes, so a refusal can be traced to that one change.
 */
#include "updater/update_profile.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include <list>
#include <string>

#include "platform/platform_fixture.h"

namespace talvek {
namespace {

#ifdef _WIN32
const std::string absoluteFolder = "C:\\Users\\ana";
#else
const std::string absoluteFolder = "/home/ana";
#endif

// Every kept variable with a value that passes.
updateEnvironment completeEnvironment() {
  updateEnvironment environment;
  for (const auto& variable : updateProfileVariables())
    environment.emplace(variable.name, variable.path ? absoluteFolder : "value");
  return environment;
}

TEST(UpdateProfileTest, ValidityRules) {
  EXPECT_TRUE(validUpdateEnvironment(completeEnvironment()));

  // The smallest valid set. The folder suits each required variable, since those are paths in both
  // tables.
  updateEnvironment requiredOnly;
  for (const auto& variable : updateProfileVariables())
    if (variable.required) requiredOnly.emplace(variable.name, absoluteFolder);
  EXPECT_TRUE(validUpdateEnvironment(requiredOnly));

  for (const auto& variable : updateProfileVariables()) {
    SCOPED_TRACE(std::string(variable.name));
    auto environment = completeEnvironment();
    if (variable.required) {
      environment.erase(std::string(variable.name));
      EXPECT_FALSE(validUpdateEnvironment(environment)) << "missing";
      // A fresh set after each spoiled one, so that the next check does not fail for the previous
      // reason.
      environment = completeEnvironment();
    }
    if (variable.path) {
      environment[std::string(variable.name)] = "relative/folder";
      EXPECT_FALSE(validUpdateEnvironment(environment)) << "relative";
      environment = completeEnvironment();
    }
    // The NUL is added as a counted string, since one inside a literal would end the text there.
    // The value still begins as an absolute path, so the path rule is not what refuses it.
    environment[std::string(variable.name)] = absoluteFolder + std::string(1, '\0') + "x";
    EXPECT_FALSE(validUpdateEnvironment(environment)) << "NUL";
    environment[std::string(variable.name)] = absoluteFolder + std::string(32761, 'a');
    EXPECT_FALSE(validUpdateEnvironment(environment)) << "too long";
    // Exactly at the limit: on Linux the folder has 9 characters, so 32751 more make 32760.
    environment[std::string(variable.name)] =
        absoluteFolder + std::string(32760 - absoluteFolder.size(), 'a');
    EXPECT_TRUE(validUpdateEnvironment(environment)) << "longest";
  }

  // An unknown name is refused even though its value would pass as a path.
  auto unknown = completeEnvironment();
  unknown.emplace("PATH", absoluteFolder);
  EXPECT_FALSE(validUpdateEnvironment(unknown));
}

TEST(UpdateProfileTest, CaptureKeepsSetVariablesOnly) {
  auto variables = updateProfileVariables();
  // The next lines use the first three table entries, one each for a set, an empty and an unset
  // variable.
  ASSERT_GE(variables.size(), 3u);
  // A list leaves its elements in place as it grows, and it keeps the variables in force until the
  // capture is done.
  std::list<platform::scopedVariable> scoped;
  scoped.emplace_back(std::string(variables[0].name), absoluteFolder);
  scoped.emplace_back(std::string(variables[1].name), "");
  scoped.emplace_back(std::string(variables[2].name), std::nullopt);
  scoped.emplace_back("TALVEK_NOT_A_PROFILE_VARIABLE", "x");

  auto captured = captureUpdateEnvironment();
  EXPECT_EQ(captured.at(std::string(variables[0].name)), absoluteFolder);
  EXPECT_FALSE(captured.contains(std::string(variables[1].name)));
  EXPECT_FALSE(captured.contains(std::string(variables[2].name)));
  EXPECT_FALSE(captured.contains("TALVEK_NOT_A_PROFILE_VARIABLE"));
}

TEST(UpdateProfileTest, CurrentUserHasATextForm) {
  auto sid = updateCurrentSID();
  ASSERT_TRUE(sid) << sid.error().text;
#ifdef _WIN32
  EXPECT_EQ(sid->rfind("S-1-", 0), 0u) << *sid;
#else
  // The uid is expected as plain decimal digits.
  EXPECT_EQ(*sid, std::to_string(::getuid()));
#endif
}

}  // namespace
}  // namespace talvek
