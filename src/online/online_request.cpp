/*
 * Asks the online service for one JSON answer, at the primary address and then at the fallback.
 * The body is encoded once; an attempt then fetches, checks the status, parses and hands the value
 * to the caller's decode. A failure at any of these steps moves on to the next address, and the
 * attempt's own error is dropped in favour of one general message.
 */
#include "online/online_request.h"

#include "platform/http_client.h"

namespace talvek {
namespace {

// One address's attempt.
status requestFrom(const std::string& address, std::string_view path,
                   const std::optional<std::string>& body, const onlineService& service,
                   const std::function<status(const jsonValue&)>& decode) {
  platform::httpRequest request;
  request.url = address + std::string(path);
  request.headers.push_back({"User-Agent", userAgent});
  if (body) {
    request.method = "POST";
    request.headers.push_back({"Content-Type", "application/json"});
    request.body = *body;
  }
  platform::httpOptions options;
  options.timeout = service.timeout;
  options.redirects.follow = 0;
  options.redirects.refusal = "redirect refused";
  options.bodyLimit = onlineBodyLimit;
  options.trustedRootsPEM = service.trustedRoots;
  options.stop = service.stop;
  auto answer = platform::httpFetch(request, options);
  if (!answer) return fail(answer.error());
  // Other 2xx codes fail here too, before the body is parsed.
  if (answer->status != 200) return fail("status " + std::to_string(answer->status));
  auto parsed = parseJSON(answer->body, onlineBodyLimit);
  if (!parsed) return fail(parsed.error());
  return decode(*parsed);
}

}  // namespace

status onlineRequest(const onlineService& service, std::string_view path,
                     const std::optional<jsonValue>& body,
                     const std::function<status(const jsonValue&)>& decode) {
  std::optional<std::string> encoded;
  if (body) encoded = jsonText(*body);
  for (const std::string* address : {&service.primary, &service.fallback}) {
    // Checked as each address comes up: a bad primary ends the call without trying the fallback,
    // while a bad fallback goes unnoticed as long as the primary answers.
    if (!address->starts_with("https://")) {
      return fail("The online service address " + *address + " is not an https address.");
    }
    // decode can run once per address, so it should leave nothing behind when it refuses. The
    // Record overload fills a local record first for this reason.
    if (requestFrom(*address, path, encoded, service, decode)) return {};
  }
  return fail(std::string(onlineUnreachableMessage));
}

}  // namespace talvek
