#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek::platform {

// The parts of an absolute URL that the updater's rules look at. Parsed by libcurl's
// URL API on Linux and by WinHttpCrackUrl on Windows; both see the same texts as URLs.
struct urlParts {
  std::string scheme;     // lower case
  std::string host;       // empty when the URL names none
  bool userInfo = false;  // a user name or password before the host, even an empty one
  bool fragment = false;  // a non-empty fragment after "#"
};

// Fails with "not a URL" for a text that is not an absolute URL in the form
// "scheme://authority...". Spaces and control characters are refused, as is any
// other slash count after the scheme, which the two parsers would read differently.
result<urlParts> parseURL(std::string_view text);

}  // namespace talvek::platform
