#pragma once

#include <functional>
#include <string_view>

#include "base/json_record.h"

namespace talvek {

// One engine exchange: path and body out, the engine response back (failures of the
// channel come back as responses with `ok` false). Any thread.
using engineCall = std::function<jsonValue(std::string_view path, const jsonValue& body)>;

}  // namespace talvek
