#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"

namespace talvek {

// A member of an engine result, matched without regard to letter case; null when the
// value is not an object or has no such member.
jsonValue nativeMember(const jsonValue& object, std::string_view name);

// Whether the member is the boolean true.
bool nativeFlag(const jsonValue& object, std::string_view name);

// A member that is a text, else empty.
std::string nativeMemberText(const jsonValue& object, std::string_view name);

// How a form shows a value from the engine: a text as it stands, true or false,
// numbers as numerals, "<nil>" for an absent member (or null), other values as JSON.
std::string nativeValueText(const jsonValue& value);

}  // namespace talvek
