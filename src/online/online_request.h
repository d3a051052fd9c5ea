#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/build_info.h"
#include "base/error.h"
#include "base/json_record.h"

namespace talvek {

// Where and how the online service is asked; the defaults are this build's.
struct onlineService {
  std::string primary = onlinePrimaryURL;    // an https origin
  std::string fallback = onlineFallbackURL;  // tried when the primary fails
  // PEM roots trusted besides the system's (the build's test and demo roots).
  std::string trustedRoots = trustedRootCertificates;
  // For each address's request as a whole.
  std::chrono::milliseconds timeout = std::chrono::seconds(12);
  // Ends a request at once, for shutdown.
  std::stop_token stop;
};

// The largest answer body accepted.
inline constexpr std::size_t onlineBodyLimit = 60000;

inline constexpr std::string_view onlineUnreachableMessage =
    "The TALVEK online service cannot be reached. Check this PC's internet connection and "
    "try again.";

// Sends GET (or POST with `body` as JSON) for `path` to the primary address and then, if
// that fails, to the fallback: with the User-Agent, no redirect followed, the proxy from
// the environment. An address succeeds when it answers 200 with a body of at most
// onlineBodyLimit bytes that is JSON which `decode` accepts. When neither does: the
// unreachable-service error. A request that cannot be built is returned at once.
status onlineRequest(const onlineService& service, std::string_view path,
                     const std::optional<jsonValue>& body,
                     const std::function<status(const jsonValue&)>& decode);

// The same, reading the answer into a record with `status readEnvelope(value, record)`;
// the destination changes only on success.
template <class Record>
status onlineRequest(const onlineService& service, std::string_view path,
                     const std::optional<jsonValue>& body, Record& destination) {
  return onlineRequest(service, path, body, [&destination](const jsonValue& value) {
    Record decoded{};
    if (auto read = readEnvelope(value, decoded); !read) return read;
    destination = std::move(decoded);
    return status{};
  });
}

}  // namespace talvek
