/*
 * Builds answer objects and reads them back through one lookup, so a value of the wrong shape
 * reads as absent or not ok.
 */
#include "base/answer.h"

#include <utility>

namespace talvek {
namespace {

// The pointer leads into answer itself, so it must not outlive answer or a change to it.
const jsonValue* member(const jsonValue& answer, std::string_view name) {
  if (!answer.is_object()) return nullptr;
  auto found = findAnswerMember(answer, name);
  return found == answer.end() ? nullptr : &*found;
}

}  // namespace

jsonValue okAnswer(jsonValue result) {
  jsonValue answer = jsonValue::object();
  answer["ok"] = true;
  answer["result"] = std::move(result);
  return answer;
}

jsonValue failAnswer(std::string_view text) {
  jsonValue answer = jsonValue::object();
  answer["error"] = std::string(text);
  answer["ok"] = false;
  return answer;
}

bool answerOK(const jsonValue& answer) {
  const jsonValue* ok = member(answer, "ok");
  // The type test comes first: {"ok":1} and {"ok":"true"} both give false.
  return ok != nullptr && ok->is_boolean() && ok->get<bool>();
}

const jsonValue* answerResult(const jsonValue& answer) { return member(answer, "result"); }

const jsonValue* answerError(const jsonValue& answer) { return member(answer, "error"); }

std::string bodyText(const jsonValue& body, std::string_view name) {
  std::string text;
  // A caller cannot tell an empty member from a missing one.
  if (!body.is_object() || !readJSONRecord(body, {{name, text}})) return {};
  return text;
}

}  // namespace talvek
