/*
 * Holds the logic of the HTTP client around the exchange itself: collecting a response, following
 * redirects, reading extra root certificates, choosing a proxy and parsing header lines. httpFetch
 * hands httpExchange a receiver that fills one response. followRedirects gets the sending step as
 * a function and repeats it until an answer is final or the rule refuses the next address. The
 * proxy choice compares hosts in lower case and without brackets, so both sides are brought to
 * that form first.
 */
#include "platform/http_client.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "base/case_fold.h"
#include "base/trim_space.h"
#include "platform/environment.h"
#include "platform/file.h"
#include "platform/url_parts.h"

namespace talvek::platform {

// Compares names without regard to case and returns the first match when a header is repeated.
std::optional<std::string> httpResponseHead::header(std::string_view name) const {
  for (const auto& h : headers) {
    if (equalFold(h.name, name)) return h.value;
  }
  return std::nullopt;
}

namespace {

class collectingReceiver : public httpReceiver {
 public:
  explicit collectingReceiver(httpResponse& response) : response_(response) {}
  status headers(const httpResponseHead& head) override {
    // Assigns only the head part of the response and leaves its body alone.
    static_cast<httpResponseHead&>(response_) = head;
    return {};
  }
  status body(std::string_view bytes) override {
    response_.body.append(bytes);
    return {};
  }

 private:
  httpResponse& response_;
};

std::string lowerASCII(std::string_view text) {
  std::string lower(text);
  // tolower is undefined for negative values, which a plain char may have, hence the cast to
  // unsigned char.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The host of an address in lower case and without the brackets of an IPv6 address.
std::optional<std::string> hostOf(const urlParts& parts) {
  // WinHttpCrackUrl and libcurl differ on whether the brackets belong to the host.
  std::string host = lowerASCII(parts.host);
  std::erase(host, '[');
  std::erase(host, ']');
  if (host.empty()) return std::nullopt;
  return host;
}

bool isLoopback(std::string_view host) {
  if (host == "localhost" || host.ends_with(".localhost") || host == "::1") return true;
  // 127.0.0.0/8 written as a dotted address.
  if (!host.starts_with("127.")) return false;
  // Only digits and dots may follow, so a name such as 127.example.com does not count as loopback.
  return std::all_of(host.begin(), host.end(), [](char c) {
    return c == '.' || std::isdigit(static_cast<unsigned char>(c));
  });
}

// Tries the names in the given order. A blank value counts as unset, so the next name gets its
// turn.
std::optional<std::string> firstVariable(std::initializer_list<std::string_view> names) {
  for (auto name : names) {
    auto value = environmentVariable(name);
    if (value && !trimSpace(*value).empty()) return std::string(trimSpace(*value));
  }
  return std::nullopt;
}

}  // namespace

result<httpResponse> httpFetch(const httpRequest& request, const httpOptions& options) {
  httpResponse response;
  collectingReceiver receiver(response);
  auto exchanged = httpExchange(request, options, receiver);
  if (!exchanged) return fail(exchanged.error());
  return response;
}

namespace http_detail {

status checkRedirect(const httpRedirects& rule, int followed, std::string_view target) {
  // followed counts the redirects already taken: with follow at 3, the counts 0, 1 and 2 pass and
  // the fourth redirect is refused.
  if (followed >= rule.follow) return fail(rule.refusal);
  auto parts = parseURL(target);
  // The target must be https even when the first address was not, and must carry no user info.
  if (!parts || parts->scheme != "https" || parts->host.empty() || parts->userInfo) {
    return fail(rule.refusal);
  }
  return {};
}

result<std::string> readTrustedRoots(const std::filesystem::path& path) {
  auto unreadable = [&](const error& cause) {
    return wrap("The trusted root certificate file " + path.string() + " could not be read", cause);
  };
  auto opened = openForReading(path);
  if (!opened) return fail(unreadable(opened.error()));
  constexpr std::size_t limit = 1 << 20;
  std::string text;
  char buffer[16384];
  // Reading goes on at exactly 1 MiB, so that a larger file is noticed, and stops at most one
  // buffer beyond it, however large the file is.
  while (text.size() <= limit) {
    auto n = opened->read(buffer);
    if (!n) return fail(unreadable(n.error()));
    if (*n == 0) break;
    text.append(buffer, *n);
  }
  if (text.size() > limit) return fail(unreadable(error{"It is larger than 1 MiB."}));
  // Looks for the marker only; the certificate is not parsed here.
  if (text.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
    return fail(unreadable(error{"It holds no PEM certificate."}));
  }
  return text;
}

result<std::string> extraTrustedRoots(const httpOptions& options) {
  std::string roots;
  if (!options.trustedRoots.empty()) {
    auto read = readTrustedRoots(options.trustedRoots);
    if (!read) return fail(read.error());
    // The line break keeps the last line of a file that ends without one apart from the PEM text
    // added below.
    roots = std::move(*read) + "\n";
  }
  if (!options.trustedRootsPEM.empty()) {
    if (options.trustedRootsPEM.find("-----BEGIN CERTIFICATE-----") == std::string::npos) {
      return fail("The trusted root certificates hold no PEM certificate.");
    }
    roots += options.trustedRootsPEM;
  }
  return roots;
}

// An address that cannot be parsed and one without a host both give empty text.
std::string addressHost(std::string_view url) {
  auto parts = parseURL(url);
  return parts ? hostOf(*parts).value_or("") : std::string();
}

bool isRedirect(int status) {
  // 300 and 304 are left out, as neither sends the client on to one new address.
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// send makes one exchange and returns an error, nothing when the answer is final, or the redirect
// to take next.
status followRedirects(
    const httpRequest& request, const httpRedirects& rule,
    const std::function<result<std::optional<redirect>>(const std::string&, const std::string&)>&
        send) {
  std::string url = request.url;
  std::string method = request.method;
  for (int followed = 0;; ++followed) {
    auto sent = send(url, method);
    if (!sent) return fail(sent.error());
    if (!*sent) return {};
    // The check comes before the next send, so a refused address is not contacted.
    if (auto allowed = checkRedirect(rule, followed, (*sent)->target); !allowed) return allowed;
    url = std::move((*sent)->target);
    int status = (*sent)->status;
    // 303 turns any method into GET, 301 and 302 only POST, and 307 and 308 keep it. The change
    // lasts for the rest of the chain.
    if (status == 303 || ((status == 301 || status == 302) && method == "POST")) method = "GET";
  }
}

bool proxyBypassed(std::string_view host, std::string_view noProxy) {
  std::string name = lowerASCII(host);
  while (!noProxy.empty()) {
    auto comma = noProxy.find(',');
    auto entry = trimSpace(noProxy.substr(0, comma));
    // The last entry has no comma after it, and the empty rest then ends the loop.
    noProxy = comma == std::string_view::npos ? std::string_view() : noProxy.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    std::string pattern = lowerASCII(entry);
    // An entry may carry a port ("example.com:8080"); the host part decides here.
    if (pattern.starts_with('[')) {
      // Keeps what stands between the brackets: "[::1]:8080" has the closing one at index 4, so 3
      // characters from index 1 give "::1".
      pattern = pattern.substr(1, pattern.find(']') - 1);
    } else if (std::count(pattern.begin(), pattern.end(), ':') == 1) {
      // Exactly one colon separates a port. Several belong to an IPv6 address without brackets,
      // which must stay whole.
      pattern.erase(pattern.find(':'));
    }
    // "*.example.com" and ".example.com" both become "example.com", so they match the domain
    // itself as well as the hosts below it.
    if (pattern.starts_with("*.")) pattern.erase(0, 1);
    if (pattern.starts_with('.')) pattern.erase(0, 1);
    if (name == pattern) return true;
    // The suffix must start after a dot: for the pattern "example.com", "shop.example.com" has one
    // at index 4 and matches, while "myexample.com" has a "y" at index 1 and does not.
    if (name.size() > pattern.size() && name.ends_with(pattern) &&
        name[name.size() - pattern.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> environmentProxy(std::string_view url) {
  auto parts = parseURL(url);
  auto host = parts ? hostOf(*parts) : std::nullopt;
  // Loopback hosts go without a proxy whatever the variables say.
  if (!host || isLoopback(*host)) return std::nullopt;
  auto noProxy = firstVariable({"no_proxy", "NO_PROXY"});
  if (noProxy && proxyBypassed(*host, *noProxy)) return std::nullopt;
  if (parts->scheme == "https") {
    if (auto proxy = firstVariable({"https_proxy", "HTTPS_PROXY"})) return proxy;
  } else if (parts->scheme == "http") {
    // Only the lower-case name: a CGI program gets HTTP_PROXY from a request header.
    if (auto proxy = firstVariable({"http_proxy"})) return proxy;
  }
  // Reached for other schemes too, and when the variable of the scheme is unset or blank.
  return firstVariable({"all_proxy", "ALL_PROXY"});
}

std::optional<int> statusFromLine(std::string_view line) {
  if (!line.starts_with("HTTP/")) return std::nullopt;
  auto space = line.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404, and a
  // line without a reason text works too.
  auto code = line.substr(space + 1, 3);
  int value = 0;
  auto [end, ec] = std::from_chars(code.data(), code.data() + code.size(), value);
  // The end test refuses "20x", where the number stops early, and the size test refuses "20" at
  // the end of a line.
  if (ec != std::errc() || end != code.data() + code.size() || code.size() != 3) {
    return std::nullopt;
  }
  return value;
}

std::optional<httpHeader> headerFromLine(std::string_view line) {
  line = trimSpace(line);
  auto colon = line.find(':');
  // A status line may hold a colon in its reason text, so it is told apart by its start.
  if (colon == std::string_view::npos || colon == 0 || line.starts_with("HTTP/")) {
    return std::nullopt;
  }
  auto name = line.substr(0, colon);
  if (name.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  // Only the first colon splits the line, so "Host: example.com:8080" keeps the port in its value.
  return httpHeader{std::string(name), std::string(trimSpace(line.substr(colon + 1)))};
}

}  // namespace http_detail

}  // namespace talvek::platform
