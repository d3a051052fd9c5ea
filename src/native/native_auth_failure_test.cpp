/*
 * Runs a table of engine sentences through nativeAuthFailure and compares the field, text and
 * shake of each answer.
 */
#include "native/native_auth_failure.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(NativeAuthFailure, MapsEngineProblemsToFields) {
  // Near misses matter here: "The password is incorrect" lacks the full stop the equality test
  // needs, and "Passwords Do Not Match" fails the case-sensitive search, so both come back
  // unchanged with no field.
  struct {
    const char* problem;
    const char* field;
    const char* text;
    bool shake;
  } cases[] = {
      {"The password is incorrect.", "password",
       "Incorrect password. Try again or choose Forgot password?", true},
      {"The password or recovery code is incorrect for this account", "password",
       "Incorrect password. Try again or choose Forgot password?", true},
      {"The password is incorrect", "", "The password is incorrect", false},
      {"The passwords do not match.", "confirm_password", "The passwords do not match.", false},
      {"Passwords Do Not Match", "", "Passwords Do Not Match", false},
      {"Company name is required.", "", "Company name is required.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.problem);
    auto mapped = nativeAuthFailure(c.problem);
    EXPECT_EQ(mapped.field, c.field);
    EXPECT_EQ(mapped.text, c.text);
    EXPECT_EQ(mapped.shake, c.shake);
  }
}

}  // namespace
}  // namespace talvek
