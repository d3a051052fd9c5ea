#include "platform/url_parts.h"

#include <utility>

#include "platform/url_parts_os.h"

namespace talvek::platform {
namespace {

bool schemeCharacter(char c, bool first) {
  const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  if (first) return letter;
  return letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// libcurl reads "https:/host" and "https:///host" as naming a host, WinHTTP does not;
// only the text with exactly two slashes before the authority goes to either parser.
bool authorityForm(std::string_view text) {
  std::size_t colon = 0;
  while (colon < text.size() && schemeCharacter(text[colon], colon == 0)) ++colon;
  if (colon == 0 || colon == text.size() || text[colon] != ':') return false;
  return text.substr(colon + 1, 2) == "//" && text.substr(colon + 3, 1) != "/" &&
         text.substr(colon + 3, 1) != "\\";
}

bool plainCharacters(std::string_view text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return false;
  }
  return true;
}

}  // namespace

result<urlParts> parseURL(std::string_view text) {
  if (!plainCharacters(text) || !authorityForm(text)) return fail("not a URL");
  auto parts = parseURLWithSystem(text);
  if (!parts) return fail("not a URL");
  for (char& c : parts->scheme) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return *std::move(parts);
}

}  // namespace talvek::platform
