#include "base/answer.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(Answer, MadeAnswersHaveTheirFixedShape) {
  EXPECT_EQ(jsonText(okAnswer({{"queued", true}})), R"({"ok":true,"result":{"queued":true}})");
  EXPECT_EQ(jsonText(failAnswer("No printer.")), R"({"error":"No printer.","ok":false})");
}

// Every reader of answers (engine channel, bridge, hardware jobs, native forms) goes
// through these, so one table holds the rule for all of them.
TEST(Answer, MembersMatchExactlyElseTheLastWithoutRegardToCase) {
  struct {
    const char* answer;
    bool ok;
    const char* result;  // nullptr: no result member
    const char* error;   // nullptr: no error member
  } cases[] = {
      {R"({"ok":true,"result":{"a":1}})", true, R"({"a":1})", nullptr},
      {R"({"Ok":true,"RESULT":[1]})", true, "[1]", nullptr},
      {R"({"OK":false,"ok":true})", true, nullptr, nullptr},
      {R"({"ok":false,"OK":true})", false, nullptr, nullptr},
      {R"({"Ok":false,"oK":true})", true, nullptr, nullptr},
      {R"({"ok":"true","Error":7})", false, nullptr, "7"},
      {R"({"ok":1,"error":"x","ERROR":"y"})", false, nullptr, R"("x")"},
      {R"({"ok":null})", false, nullptr, nullptr},
      {R"([{"ok":true}])", false, nullptr, nullptr},
      {R"("ok")", false, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    auto answer = jsonValue::parse(c.answer);
    EXPECT_EQ(answerOK(answer), c.ok);
    const jsonValue* result = answerResult(answer);
    const jsonValue* error = answerError(answer);
    ASSERT_EQ(result != nullptr, c.result != nullptr);
    if (result != nullptr) {
      EXPECT_EQ(*result, jsonValue::parse(c.result));
    }
    ASSERT_EQ(error != nullptr, c.error != nullptr);
    if (error != nullptr) {
      EXPECT_EQ(*error, jsonValue::parse(c.error));
    }
  }
}

}  // namespace
}  // namespace talvek
