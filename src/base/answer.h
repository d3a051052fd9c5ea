#pragma once

#include <string>
#include <string_view>

#include "base/case_fold.h"
#include "base/json_record.h"

namespace talvek {

// An answer: {"ok":true,"result":...} or {"error":TEXT,"ok":false}. The engine's
// responses, the bridge's answers to the page and the hardware jobs' answers all have
// this shape, and all are made and read by the functions below.

jsonValue okAnswer(jsonValue result);
jsonValue failAnswer(std::string_view text);

// The one reading rule for members of an answer (and of its result object): the member
// whose name matches exactly, else the last one whose name matches without regard to
// letter case; end() when there is none. object must be a JSON object.
template <class Object>
auto findAnswerMember(Object& object, std::string_view name) {
  auto found = object.end();
  for (auto member = object.begin(); member != object.end(); ++member) {
    if (member.key() == name) return member;
    if (equalFold(member.key(), name)) found = member;
  }
  return found;
}

// Whether the answer is an object whose `ok` member is the boolean true.
bool answerOK(const jsonValue& answer);

// The answer's `result` or `error` member; nullptr when the answer is no object or has
// no such member.
const jsonValue* answerResult(const jsonValue& answer);
const jsonValue* answerError(const jsonValue& answer);

// A text member of a request body, matched without regard to letter case; empty when
// the body is not an object or the member is absent or not text.
std::string bodyText(const jsonValue& body, std::string_view name);

}  // namespace talvek
