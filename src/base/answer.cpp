#include "base/answer.h"

#include <utility>

namespace talvek {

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
  bool ok = false;
  return answer.is_object() && readJSONRecord(answer, {{"ok", ok}}) && ok;
}

std::string bodyText(const jsonValue& body, std::string_view name) {
  std::string text;
  if (!body.is_object() || !readJSONRecord(body, {{name, text}})) return {};
  return text;
}

}  // namespace talvek
