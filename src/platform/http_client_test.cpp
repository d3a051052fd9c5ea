#include "platform/http_client.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/http_services_fixture.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

using namespace std::chrono_literals;

// Bytes that differ from position to position, so a misplaced range shows.
std::string patternBytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 251) & 0xff);
  return bytes;
}

// Counts the body's bytes and keeps none.
struct countingReceiver : httpReceiver {
  std::size_t bytes = 0;
  status body(std::string_view part) override {
    bytes += part.size();
    return {};
  }
};

class HttpClient : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!services_.unavailable.empty()) GTEST_SKIP() << services_.unavailable;
    ASSERT_EQ(services_.failed, "");
  }

  httpOptions trusting() const {
    httpOptions options;
    options.trustedRoots = services_.ca;
    options.timeout = 20s;
    return options;
  }

  result<httpResponse> get(const std::string& url, const httpOptions& options,
                           std::vector<httpHeader> headers = {}) {
    return httpFetch(httpRequest{.url = url, .headers = std::move(headers)}, options);
  }

  httpTestServices services_ = httpTestServices::load();
};

TEST_F(HttpClient, FetchesAFileWholeOrFromAnOffset) {
  auto [folder, address] = services_.servedFolder();
  std::string content = patternBytes(100000);
  writeBytes(folder / "release.zip", content);

  auto whole = get(address + "/release.zip", trusting());
  ASSERT_TRUE(whole) << whole.error().text;
  EXPECT_EQ(whole->status, 200);
  EXPECT_EQ(whole->body, content);
  EXPECT_EQ(whole->header("content-length"), "100000");
  EXPECT_EQ(whole->header("Content-Range"), std::nullopt);

  auto tail = get(address + "/release.zip", trusting(), {{"Range", "bytes=99990-"}});
  ASSERT_TRUE(tail) << tail.error().text;
  EXPECT_EQ(tail->status, 206);
  EXPECT_EQ(tail->header("Content-Range"), "bytes 99990-99999/100000");
  EXPECT_EQ(tail->body, content.substr(99990));

  auto missing = get(address + "/absent.zip", trusting());
  ASSERT_TRUE(missing) << "a status is an answer, not a failure: " << missing.error().text;
  EXPECT_EQ(missing->status, 404);
}

TEST_F(HttpClient, BodyLimitTakesTheLimitAndRefusesOneByteMore) {
  auto [folder, address] = services_.servedFolder();
  writeBytes(folder / "at-limit", std::string(60000, 'a'));
  writeBytes(folder / "over-limit", std::string(60001, 'a'));
  httpOptions options = trusting();
  options.bodyLimit = 60000;

  auto atLimit = get(address + "/at-limit", options);
  ASSERT_TRUE(atLimit) << atLimit.error().text;
  EXPECT_EQ(atLimit->body.size(), 60000u);

  countingReceiver receiver;
  auto over = httpExchange(httpRequest{.url = address + "/over-limit"}, options, receiver);
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text, httpBodyLimitMessage);
  EXPECT_LE(receiver.bytes, 60000u);
}

TEST_F(HttpClient, TrustsTheGivenRootAndNoOther) {
  auto [folder, address] = services_.servedFolder();
  writeBytes(folder / "config", "{}");
  std::string url = address + "/config";

  auto trusted = get(url, trusting());
  ASSERT_TRUE(trusted) << trusted.error().text;
  EXPECT_EQ(trusted->body, "{}");

  struct refusal {
    const char* name;
    std::filesystem::path roots;
    std::string_view expected;
  };
  const refusal cases[] = {
      {"system roots only", "", httpUntrustedMessage},
      {"another root", services_.otherCA, httpUntrustedMessage},
      {"missing roots file", services_.www / "no-such-roots.pem",
       "The trusted root certificate file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httpOptions options = trusting();
    options.trustedRoots = c.roots;
    auto refused = get(url, options);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().text.starts_with(c.expected)) << refused.error().text;
  }
}

TEST_F(HttpClient, TrustsRootsGivenAsText) {
  auto [folder, address] = services_.servedFolder();
  writeBytes(folder / "config", "{}");
  std::string url = address + "/config";
  httpOptions options;
  options.timeout = 20s;
  options.trustedRootsPEM = *http_detail::readTrustedRoots(services_.ca);
  auto trusted = get(url, options);
  ASSERT_TRUE(trusted) << trusted.error().text;
  EXPECT_EQ(trusted->body, "{}");

  options.trustedRootsPEM = *http_detail::readTrustedRoots(services_.otherCA);
  auto other = get(url, options);
  ASSERT_FALSE(other);
  EXPECT_TRUE(other.error().text.starts_with(httpUntrustedMessage)) << other.error().text;

  // A file and text together: either may hold the root.
  options.trustedRoots = services_.ca;
  auto both = get(url, options);
  EXPECT_TRUE(both) << both.error().text;

  options = {};
  options.trustedRootsPEM = "not a certificate";
  auto garbled = get(url, options);
  ASSERT_FALSE(garbled);
  EXPECT_EQ(garbled.error().text, "The trusted root certificates hold no PEM certificate.");
}

TEST_F(HttpClient, RedirectsFollowTheRule) {
  struct redirectCase {
    const char* path;
    int follow;
    bool followed;
  };
  const redirectCase cases[] = {
      {"/chain/1", 0, false},            // none allowed
      {"/chain/1", 1, true},             // a relative Location
      {"/chain/4", 4, true},             // four allowed
      {"/chain/5", 4, false},            // the fifth is not
      {"/redirect-http", 4, false},      // https only
      {"/redirect-userinfo", 4, false},  // no user information
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " following " + std::to_string(c.follow));
    httpOptions options = trusting();
    options.redirects = {.follow = c.follow, .refusal = "Unsafe update redirect refused."};
    auto answer = get(services_.faults + c.path, options);
    if (c.followed) {
      ASSERT_TRUE(answer) << answer.error().text;
      EXPECT_EQ(answer->status, 200);
      EXPECT_EQ(answer->body, "arrived");
      EXPECT_EQ(answer->url, services_.faults + "/chain/0");
    } else {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().text, "Unsafe update redirect refused.");
    }
  }

  auto byDefault = get(services_.faults + "/chain/1", trusting());
  ASSERT_FALSE(byDefault);
  EXPECT_EQ(byDefault.error().text, "redirect refused");
}

TEST_F(HttpClient, SendsTheGivenHeadersAndBodyAndNothingThatAsksForCompression) {
  auto plain = get(services_.faults + "/echo-headers", trusting(),
                   {{"User-Agent", "TALVEK-POS/6.6.0"}, {"Range", "bytes=5-"}});
  ASSERT_TRUE(plain) << plain.error().text;
  auto seen = nlohmann::json::parse(plain->body);
  EXPECT_EQ(seen.value("user-agent", ""), "TALVEK-POS/6.6.0");
  EXPECT_EQ(seen.value("range", ""), "bytes=5-");
  EXPECT_FALSE(seen.contains("accept-encoding")) << plain->body;

  auto posted = httpFetch(httpRequest{.method = "POST",
                                      .url = services_.faults + "/echo-headers",
                                      .headers = {{"Accept-Encoding", "identity"},
                                                  {"Content-Type", "application/json"}},
                                      .body = R"({"a":1})"},
                          trusting());
  ASSERT_TRUE(posted) << posted.error().text;
  seen = nlohmann::json::parse(posted->body);
  EXPECT_EQ(seen.value("accept-encoding", ""), "identity");
  EXPECT_EQ(seen.value("content-type", ""), "application/json");
  EXPECT_EQ(seen.value("content-length", ""), "7");
}

TEST_F(HttpClient, ACompressedBodyArrivesAsSent) {
  auto answer = get(services_.faults + "/gzip", trusting());
  ASSERT_TRUE(answer) << answer.error().text;
  EXPECT_EQ(answer->header("Content-Encoding"), "gzip");
  ASSERT_GE(answer->body.size(), 2u);
  EXPECT_EQ(answer->body.substr(0, 2), "\x1f\x8b");
  EXPECT_EQ(std::to_string(answer->body.size()), answer->header("Content-Length").value_or(""));
}

TEST_F(HttpClient, TimeLimitsEndSilentServers) {
  struct limitCase {
    const char* name;
    std::string url;
    std::chrono::milliseconds timeout;
    std::optional<std::chrono::milliseconds> headersTimeout;
    std::size_t bodyBytes;  // received before the limit
    // Which limit ended it: the headers' one long before the overall one; once the
    // headers are in, only the overall one.
    std::chrono::milliseconds endsAfter, endsBefore;
  };
  const limitCase cases[] = {
      {"a listener that never answers", services_.silent + "/", 1500ms, std::nullopt, 0, 1000ms,
       20s},
      {"no response headers", services_.faults + "/stall-headers", 60s, 1000ms, 0, 500ms, 30s},
      {"a body that stops", services_.faults + "/stall-body", 3000ms, 1000ms, 10, 2500ms, 20s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    httpOptions options = trusting();
    options.timeout = c.timeout;
    options.headersTimeout = c.headersTimeout;
    countingReceiver receiver;
    auto started = std::chrono::steady_clock::now();
    auto answer = httpExchange(httpRequest{.url = c.url}, options, receiver);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().text, httpTimeoutMessage);
    EXPECT_EQ(receiver.bytes, c.bodyBytes);
    EXPECT_GT(took, c.endsAfter);
    EXPECT_LT(took, c.endsBefore);
  }
}

TEST_F(HttpClient, ReceiverSeesTheHeadersFirstAndItsErrorsComeBackUnchanged) {
  struct refusing : httpReceiver {
    int seenStatus = 0;
    std::size_t bytes = 0;
    bool refuseHeaders = false;
    status headers(const httpResponseHead& head) override {
      seenStatus = head.status;
      if (refuseHeaders) return fail("Unexpected update compression.");
      return {};
    }
    status body(std::string_view part) override {
      bytes += part.size();
      return fail("The disk is full.");
    }
  };
  refusing atHeaders;
  atHeaders.refuseHeaders = true;
  auto stopped =
      httpExchange(httpRequest{.url = services_.faults + "/gzip"}, trusting(), atHeaders);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "Unexpected update compression.");
  EXPECT_EQ(atHeaders.seenStatus, 200);
  EXPECT_EQ(atHeaders.bytes, 0u);

  refusing atBody;
  stopped = httpExchange(httpRequest{.url = services_.faults + "/gzip"}, trusting(), atBody);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().text, "The disk is full.");
  EXPECT_GT(atBody.bytes, 0u);
}

TEST_F(HttpClient, StopEndsATransferFromAnotherThread) {
  std::stop_source source;
  httpOptions options = trusting();
  options.timeout = 120s;
  options.stop = source.get_token();
  struct stopping : httpReceiver {
    std::stop_source& source;
    std::size_t bytes = 0;
    std::jthread stopper;
    explicit stopping(std::stop_source& s) : source(s) {}
    status body(std::string_view part) override {
      bytes += part.size();
      if (bytes >= 3 && !stopper.joinable()) {
        stopper = std::jthread([this] { source.request_stop(); });
      }
      return {};
    }
  } receiver(source);
  auto started = std::chrono::steady_clock::now();
  auto answer = httpExchange(httpRequest{.url = services_.faults + "/trickle"}, options, receiver);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().text, httpCancelledMessage);
  EXPECT_GE(receiver.bytes, 3u);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);

  auto before = get(services_.faults + "/echo-headers", options);
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().text, httpCancelledMessage);
}

TEST_F(HttpClient, ProxiesComeFromTheEnvironment) {
  scopedVariable https("https_proxy", services_.proxy), http("http_proxy", services_.proxy),
      all("all_proxy", std::nullopt), none("no_proxy", std::nullopt);
  // Names under .invalid never resolve: only the proxy can take these requests.
  auto plain = get("http://talvek-test.invalid/config?x=1", trusting());
  ASSERT_TRUE(plain) << plain.error().text;
  // WinHTTP writes the default port out.
  EXPECT_THAT(plain->body,
              ::testing::AnyOf("proxied GET http://talvek-test.invalid/config?x=1",
                               "proxied GET http://talvek-test.invalid:80/config?x=1"));

  auto tunnelled = get("https://talvek-test.invalid:8443/config", trusting());
  EXPECT_FALSE(tunnelled) << "the proxy refuses every tunnel";
  auto asked = get(services_.proxy + "/connects", trusting());
  ASSERT_TRUE(asked) << asked.error().text;
  auto targets = nlohmann::json::parse(asked->body);
  EXPECT_NE(std::find(targets.begin(), targets.end(), "talvek-test.invalid:8443"), targets.end())
      << asked->body;
}

TEST(HttpRules, RedirectTargets) {
  httpRedirects rule{.follow = 4, .refusal = "refused"};
  struct target {
    int followed;
    const char* url;
    bool allowed;
  };
  const target cases[] = {
      {0, "https://example.com/a", true},       {3, "HTTPS://example.com:8443/a?b#c", true},
      {4, "https://example.com/a", false},      {0, "http://example.com/a", false},
      {0, "https://user@example.com/a", false}, {0, "https://user:secret@example.com/a", false},
      {0, "https://@example.com/a", false},     {0, "https://example.com/a@b", true},
      {0, "ftp://example.com/a", false},        {0, "https:///a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto checked = http_detail::checkRedirect(rule, c.followed, c.url);
    EXPECT_EQ(checked.has_value(), c.allowed);
    if (!checked) {
      EXPECT_EQ(checked.error().text, "refused");
    }
  }
  EXPECT_FALSE(http_detail::checkRedirect(httpRedirects{}, 0, "https://example.com/"));
}

TEST(HttpRules, ProxyFromTheEnvironment) {
  scopedVariable https("https_proxy", std::nullopt), httpsUpper("HTTPS_PROXY", std::nullopt),
      http("http_proxy", std::nullopt), all("all_proxy", std::nullopt),
      allUpper("ALL_PROXY", std::nullopt), noProxy("no_proxy", std::nullopt),
      noProxyUpper("NO_PROXY", std::nullopt);
  EXPECT_EQ(http_detail::environmentProxy("https://example.com/"), std::nullopt);

  scopedVariable set("HTTPS_PROXY", "http://proxy.test:3128");
  scopedVariable setHTTP("http_proxy", "http://plain.test:80");
  scopedVariable exceptions("NO_PROXY", "internal.test, .corp.test,10.1.2.3,svc.test:8443");
  struct proxyCase {
    const char* url;
    std::optional<std::string> proxy;
  };
  const proxyCase cases[] = {
      {"https://example.com/x", "http://proxy.test:3128"},
      {"http://example.com/x", "http://plain.test:80"},
      {"https://internal.test/x", std::nullopt},
      {"https://a.internal.test/x", std::nullopt},
      {"https://notinternal.test/x", "http://proxy.test:3128"},
      {"https://deep.corp.test/x", std::nullopt},
      {"https://10.1.2.3:9/x", std::nullopt},
      {"https://svc.test/x", std::nullopt},
      {"https://127.0.0.1:8443/x", std::nullopt},
      {"https://localhost/x", std::nullopt},
      {"https://[::1]:8443/x", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(http_detail::environmentProxy(c.url), c.proxy);
  }

  scopedVariable everything("no_proxy", "*");
  EXPECT_EQ(http_detail::environmentProxy("https://example.com/"), std::nullopt);
}

}  // namespace
}  // namespace talvek::platform
