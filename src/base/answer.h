#pragma once

#include <string>
#include <string_view>

#include "base/json_record.h"

namespace talvek {

// A bridge answer made by the launcher: {"ok":true,"result":...} or
// {"error":TEXT,"ok":false}.
jsonValue okAnswer(jsonValue result);
jsonValue failAnswer(std::string_view text);

// Whether an engine response (or a bridge answer) has `ok` exactly true.
bool answerOK(const jsonValue& answer);

// A text member of a request body, matched without regard to letter case; empty when
// the body is not an object or the member is absent or not text.
std::string bodyText(const jsonValue& body, std::string_view name);

}  // namespace talvek
