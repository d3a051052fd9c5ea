#include "native/native_form.h"

namespace talvek {

nativeResponse nativeResult(const jsonValue& response) {
  auto ok = response.find("ok");
  if (response.is_object() && ok != response.end() && ok->is_boolean() && ok->get<bool>()) {
    auto result = response.find("result");
    if (result != response.end() && result->is_object()) return {*result, ""};
    return {};
  }
  if (!response.is_object()) return {std::nullopt, "<nil>"};
  auto error = response.find("error");
  if (error == response.end()) return {std::nullopt, "<nil>"};
  if (error->is_string()) return {std::nullopt, error->get<std::string>()};
  return {std::nullopt, error->dump()};
}

}  // namespace talvek
