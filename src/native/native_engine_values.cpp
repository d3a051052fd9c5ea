/*
 * Reads members of engine results and turns missing or mistyped ones into null, false or an empty
 * text, so that callers need no checks of their own.
 */
#include "native/native_engine_values.h"

namespace talvek {

jsonValue nativeMember(const jsonValue& object, std::string_view name) {
  jsonValue value;
  if (!object.is_object() || !readJSONRecord(object, {{name, value}})) return nullptr;
  return value;
}

bool nativeFlag(const jsonValue& object, std::string_view name) {
  jsonValue value = nativeMember(object, name);
  // Strict about the type: the number 1 or the text "true" counts as false.
  return value.is_boolean() && value.get<bool>();
}

std::string nativeMemberText(const jsonValue& object, std::string_view name) {
  jsonValue value = nativeMember(object, name);
  return value.is_string() ? value.get<std::string>() : std::string();
}

std::string nativeValueText(const jsonValue& value) {
  // Handled before jsonText, which would put the text in JSON quotes.
  if (value.is_string()) return value.get<std::string>();
  if (value.is_null()) return "<nil>";
  return jsonText(value);
}

}  // namespace talvek
