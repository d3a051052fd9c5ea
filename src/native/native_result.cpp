/*
 * Splits an engine response into a result or a problem text: success without an object result
 * leaves both empty, and an error that is no string is given as its JSON text, so 7 becomes "7".
 */
#include "base/answer.h"
#include "native/native_form.h"

namespace talvek {

nativeResponse nativeResult(const jsonValue& response) {
  if (answerOK(response)) {
    const jsonValue* result = answerResult(response);
    if (result != nullptr && result->is_object()) return {*result, ""};
    return {};
  }
  const jsonValue* error = answerError(response);
  if (error == nullptr) return {std::nullopt, "<nil>"};
  if (error->is_string()) return {std::nullopt, error->get<std::string>()};
  return {std::nullopt, error->dump()};
}

}  // namespace talvek
