#pragma once

// One HTTP(S) exchange with the options each caller sets: time limits, the redirect
// rule, a bound on the body, extra trusted root certificates, cancellation. Linux:
// libcurl; Windows: WinHTTP. Proxies come from the environment on both (https_proxy,
// HTTPS_PROXY, no_proxy, ...; on Windows without those, the system's automatic proxy
// settings). A content encoding is never undone: the body arrives as the server sent it.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace talvek::platform {

struct httpHeader {
  std::string name;
  std::string value;

  bool operator==(const httpHeader&) const = default;
};

struct httpRequest {
  std::string method = "GET";
  std::string url;
  // Sent as given, for example User-Agent, Range, Accept-Encoding: identity.
  std::vector<httpHeader> headers;
  // Sent with a Content-Length; none: no body.
  std::optional<std::string> body;
};

// Which redirects (301, 302, 303, 307, 308 with a Location) are followed. A redirect
// that is not followed ends the exchange with `refusal` as the error.
struct httpRedirects {
  // At most this many redirects in one exchange; 0: none.
  int follow = 0;
  // A followed redirect must lead to an https address without user information
  // ("https://user@host/" is refused).
  std::string refusal = "redirect refused";
};

struct httpOptions {
  // For the whole exchange, redirects and body included.
  std::chrono::milliseconds timeout{std::chrono::seconds(12)};
  // From the start of each request until its response headers have arrived; none:
  // only `timeout` applies.
  std::optional<std::chrono::milliseconds> headersTimeout;
  httpRedirects redirects;
  // A body longer than this is an error and no more than this reaches the receiver.
  std::optional<std::uint64_t> bodyLimit;
  // PEM certificates trusted as roots besides the system's, from a file and/or given as
  // text (roots compiled into the program); both empty: the system's only.
  std::filesystem::path trustedRoots;
  std::string trustedRootsPEM;
  // A stop request ends the exchange at once with the cancellation error.
  std::stop_token stop;
};

// The status and headers of the final response.
struct httpResponseHead {
  int status = 0;
  std::vector<httpHeader> headers;  // in the order received
  std::string url;                  // the address that answered, after redirects

  // The value of the first header of that name (without regard to case).
  std::optional<std::string> header(std::string_view name) const;
};

struct httpResponse : httpResponseHead {
  std::string body;
};

// Takes the final response as it arrives. An error it returns ends the exchange and is
// returned by httpExchange unchanged.
class httpReceiver {
 public:
  virtual ~httpReceiver() = default;
  // Before any of the body.
  virtual status headers(const httpResponseHead&) { return {}; }
  // The next part of the body.
  virtual status body(std::string_view bytes) = 0;
};

// Error texts of the exchange itself; the untrusted one is followed by ": " and the
// reason. Failures to connect read "Could not reach HOST: " and the reason. The
// redirect refusal is the caller's.
inline constexpr std::string_view httpCancelledMessage = "The request was cancelled.";
inline constexpr std::string_view httpTimeoutMessage = "The server did not answer in time.";
inline constexpr std::string_view httpBodyLimitMessage = "The server's answer is too large.";
inline constexpr std::string_view httpUntrustedMessage = "The server's certificate is not trusted";

// Runs the exchange and streams the final response's body to the receiver. A non-2xx
// status is not an error: the receiver sees it.
status httpExchange(const httpRequest& request, const httpOptions& options, httpReceiver& receiver);

// The same, with the body kept in the answer.
result<httpResponse> httpFetch(const httpRequest& request, const httpOptions& options);

// Shared by both systems' implementations.
namespace http_detail {

// Whether a redirect to `target` (an absolute address) may be followed after
// `followed` redirects; the refusal otherwise.
status checkRedirect(const httpRedirects& rule, int followed, std::string_view target);

// Whether the status asks the client to go elsewhere (with a Location header).
bool isRedirect(int status);

// What one request of an exchange ended with: nothing when the answer was delivered to
// the receiver, else the redirect's status and its Location resolved against the
// request's address.
struct redirect {
  int status = 0;
  std::string target;
};

// Makes the request with `send(url, method)`, then follows each redirect it reports as
// far as the rule allows (303, and 301 and 302 after a POST, continue with GET).
status followRedirects(
    const httpRequest& request, const httpRedirects& rule,
    const std::function<result<std::optional<redirect>>(const std::string&, const std::string&)>&
        send);

// The proxy for `url` from the environment (https_proxy/HTTPS_PROXY for https,
// http_proxy/HTTP_PROXY for http, all_proxy/ALL_PROXY for both, unless no_proxy or
// NO_PROXY names the host; 127.0.0.0/8, ::1 and localhost never go through one): the
// variable's value, for example "http://proxy.example:3128".
std::optional<std::string> environmentProxy(std::string_view url);

// The PEM text of a trusted roots file, at most 1 MiB, holding at least one certificate.
result<std::string> readTrustedRoots(const std::filesystem::path& path);

// The extra trusted roots of the options as PEM text: the file's, then the given text;
// empty when there are none. Given text must hold at least one certificate.
result<std::string> extraTrustedRoots(const httpOptions& options);

// The host of an address, for messages ("127.0.0.1", "example.com"); empty when it has none.
std::string addressHost(std::string_view url);

// Whether `host` (a name or an address, without port) matches a no_proxy list.
bool proxyBypassed(std::string_view host, std::string_view noProxy);

// The status line's code when a header block starts with "HTTP/", else nothing.
std::optional<int> statusFromLine(std::string_view line);

// "Name: value" without its line end, or nothing for other lines.
std::optional<httpHeader> headerFromLine(std::string_view line);

}  // namespace http_detail

}  // namespace talvek::platform
