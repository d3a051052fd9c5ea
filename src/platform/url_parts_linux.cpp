#include <memory>
#include <string>

#include "platform/curl_library_linux.h"
#include "platform/url_parts_os.h"

namespace talvek::platform {
namespace {

// The part, or nothing when the URL has none.
std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* text = nullptr;
  if (curl().curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string value(text);
  curl().curl_free(text);
  return value;
}

}  // namespace

// Without libcurl no URL is accepted.
std::optional<urlParts> parseURLWithSystem(std::string_view text) {
  if (!loadCurl()) return std::nullopt;
  const curlURL url(curl().curl_url());
  if (!url) return std::nullopt;
  // curl_url_set wants a NUL-terminated text; parseURL has refused control characters.
  if (curl().curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(), 0) != CURLUE_OK) {
    return std::nullopt;
  }
  urlParts parts;
  parts.scheme = part(url.get(), CURLUPART_SCHEME).value_or("");
  parts.host = part(url.get(), CURLUPART_HOST).value_or("");
  parts.userInfo = part(url.get(), CURLUPART_USER) || part(url.get(), CURLUPART_PASSWORD) ||
                   part(url.get(), CURLUPART_OPTIONS);
  // libcurl keeps no empty fragment.
  parts.fragment = part(url.get(), CURLUPART_FRAGMENT).has_value();
  return parts;
}

}  // namespace talvek::platform
