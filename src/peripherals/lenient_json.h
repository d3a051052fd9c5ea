#pragma once

#include <string_view>

#include "base/json_record.h"

namespace talvek {

// Reads one member of an object, matching its name as readJSONRecord does (exactly, else
// without regard to letter case). A member of another type, or a value that is no
// object, leaves the destination as it was.
template <class T>
void readLenient(const jsonValue& object, std::string_view name, T& destination) {
  (void)readJSONRecord(object, {jsonMember(name, destination)});
}

}  // namespace talvek
