/*
 * Feeds nativeResult a table of JSON responses and compares both halves of what it returns, the
 * optional result and the problem text.
 */
#include <gtest/gtest.h>

#include "native/native_form.h"

namespace talvek {
namespace {

// Only a boolean true counts as success: "ok":"true" is read as a failure, so its error 7 becomes
// the problem. A response that is an array has no error to read and gives "<nil>".
TEST(NativeResult, ReadsEngineResponses) {
  struct {
    const char* response;
    std::optional<const char*> result;
    const char* problem;
  } cases[] = {
      {R"({"ok":true,"result":{"a":1}})", R"({"a":1})", ""},
      {R"({"ok":true,"result":[1]})", std::nullopt, ""},
      {R"({"ok":true})", std::nullopt, ""},
      {R"({"ok":false,"error":"The password is incorrect."})", std::nullopt,
       "The password is incorrect."},
      {R"({"ok":"true","error":7})", std::nullopt, "7"},
      {R"({"ok":false,"error":{"code":1}})", std::nullopt, R"({"code":1})"},
      {R"({"ok":false})", std::nullopt, "<nil>"},
      {R"([1])", std::nullopt, "<nil>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    auto read = nativeResult(jsonValue::parse(c.response));
    EXPECT_EQ(read.problem, c.problem);
    // Has to stop the test on a mismatch, since the result is dereferenced below.
    ASSERT_EQ(read.result.has_value(), c.result.has_value());
    if (c.result) {
      EXPECT_EQ(*read.result, jsonValue::parse(*c.result));
    }
  }
}

}  // namespace
}  // namespace talvek
