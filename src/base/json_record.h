#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "base/error.h"

namespace talvek {

// JSON as the launcher reads and writes it.
//
// Parsed values are jsonValue (nlohmann::ordered_json): the members of an object stay
// in document order. A name repeated within one object keeps only its last value, at
// the place of its last occurrence, so lookups see the value a map reader would.
// Invalid UTF-8 and \u escapes of unpaired surrogates read as U+FFFD. Nesting deeper
// than jsonDepthLimit arrays and objects is refused, which keeps the recursive
// operations on parsed values (copy, compare, dump) within the stack.
using jsonValue = nlohmann::ordered_json;
using jsonObject = jsonValue::object_t;
using jsonArray = jsonValue::array_t;

inline constexpr std::size_t jsonDepthLimit = 1000;

// The text must hold one JSON value and nothing after it but white space. A text
// longer than limit bytes is refused before it is parsed.
result<jsonValue> parseJSON(std::string_view text, std::size_t limit);

// Reads the first JSON value of the text and ignores whatever follows it.
result<jsonValue> parseFirstJSON(std::string_view text, std::size_t limit);

enum class unknownMembers { ignore, refuse };

// One member of a record for readJSONRecord: its JSON name and the destination of its
// value. The destination's type decides the values it accepts:
//   std::string        a string
//   bool               true or false
//   an integer type    an integer within the type's range (no fraction, no exponent)
//   jsonObject         an object; its members are merged into the destination
//   jsonArray          an array; it replaces the destination
//   jsonValue          any value
//   a list of members  an object read as a nested record by the same rules
// A table of members is only valid within the readJSONRecord call it is written in.
class jsonMember {
 public:
  jsonMember(std::string_view name, std::string& text)
      : name_(name), kind_(kind::text), destination_(&text) {}
  jsonMember(std::string_view name, bool& flag)
      : name_(name), kind_(kind::flag), destination_(&flag) {}
  template <std::integral T>
  requires(!std::same_as<T, bool>) jsonMember(std::string_view name, T& number)
      : name_(name),
        kind_(kind::integer),
        destination_(&number),
        storeInteger_(&storeInteger<T>),
        minimum_(std::numeric_limits<T>::min()),
        maximum_(std::numeric_limits<T>::max()) {}
  jsonMember(std::string_view name, jsonObject& object)
      : name_(name), kind_(kind::object), destination_(&object) {}
  jsonMember(std::string_view name, jsonArray& array)
      : name_(name), kind_(kind::array), destination_(&array) {}
  jsonMember(std::string_view name, jsonValue& value)
      : name_(name), kind_(kind::value), destination_(&value) {}
  jsonMember(std::string_view name, std::initializer_list<jsonMember> record)
      : name_(name), kind_(kind::record), record_(record.begin()), recordSize_(record.size()) {}

 private:
  friend class jsonRecordReader;
  enum class kind { text, flag, integer, object, array, value, record };

  template <class T>
  static bool storeInteger(void* destination, const jsonValue& value) {
    auto store = [&](auto number) {
      if (!std::in_range<T>(number)) return false;
      *static_cast<T*>(destination) = static_cast<T>(number);
      return true;
    };
    if (value.is_number_unsigned()) return store(value.get<std::uint64_t>());
    if (value.is_number_integer()) return store(value.get<std::int64_t>());
    return false;
  }

  std::string_view name_;
  kind kind_;
  void* destination_ = nullptr;
  bool (*storeInteger_)(void*, const jsonValue&) = nullptr;
  std::int64_t minimum_ = 0;
  std::uint64_t maximum_ = 0;
  const jsonMember* record_ = nullptr;
  std::size_t recordSize_ = 0;
};

// Reads an object into a record, going through its members in document order. A name
// matches a record member exactly or else without regard to letter case, an exact
// match preferred; when several members match one record member the last one wins;
// null leaves the destination unchanged; a value of another type is an error naming
// the member; members the record does not have are ignored or refused. A null value
// reads as an empty object, any other value that is not an object is an error.
// Destinations filled before an error keep what they got.
status readJSONRecord(const jsonValue& value, std::initializer_list<jsonMember> members,
                      unknownMembers unknown = unknownMembers::ignore);

// Compact JSON text. Objects of nlohmann::json come out with their members sorted by
// the bytes of their names, objects of jsonValue in their stored order. Invalid UTF-8
// in names and texts is written as U+FFFD.
std::string jsonText(const nlohmann::json& value);
std::string jsonText(const jsonValue& value);

// jsonText with `<`, `>`, `&`, U+2028 and U+2029 written as \u escapes, so that the
// text can stand inside an HTML script element or a script evaluated in a page.
std::string scriptJSON(const nlohmann::json& value);
std::string scriptJSON(const jsonValue& value);

}  // namespace talvek
