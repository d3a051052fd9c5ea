#include "platform/url_parts.h"

#include <gtest/gtest.h>

namespace talvek::platform {
namespace {

// Run on both systems: libcurl and WinHTTP must read every text alike.
TEST(ParseURL, ReadsTheSameTextsAsURLsOnEverySystem) {
  struct row {
    const char* text;
    bool valid;
    urlParts parts;
  };
  const row rows[] = {
      {"https://downloads.example.com/pos/6.7.0.zip",
       true,
       {"https", "downloads.example.com", false, false}},
      {"HTTPS://Downloads.Example.com/x.zip", true, {"https", "Downloads.Example.com"}},
      {"https://127.0.0.1:8443/a/b?c=d", true, {"https", "127.0.0.1"}},
      // The host text of an IPv6 address differs (libcurl "[::1]", Windows "::1", Wine
      // "["); the rules only ask for one.
      {"https://[::1]:8443/x", true, {"https", ""}},
      {"http://example.com/x", true, {"http", "example.com"}},
      {"https://user@example.com/x", true, {"https", "example.com", true, false}},
      {"https://user:secret@example.com/x", true, {"https", "example.com", true, false}},
      {"https://@example.com/x", true, {"https", "example.com", true, false}},
      {"https://:@example.com/x", true, {"https", "example.com", true, false}},
      {"https://example.com/x#part", true, {"https", "example.com", false, true}},
      {"https://example.com/x?q=1#part", true, {"https", "example.com", false, true}},
      {"https://example.com/x#", true, {"https", "example.com", false, false}},
      {"https://example.com#part", true, {"https", "example.com", false, true}},
      {"https://", false},
      {"https:///x.zip", false},
      {"https:/example.com/x", false},
      {"https:example.com/x", false},
      {"//example.com/x", false},
      {"example.com/x", false},
      {"", false},
      {"https://exa mple.com/x", false},
      {"https://example.com/a b", false},
      {"https://example.com/a\tb", false},
      {"https://example.com:99999/x", false},
      {"https:\\\\example.com\\x", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.text);
    auto parts = parseURL(r.text);
    ASSERT_EQ(parts.has_value(), r.valid);
    if (!parts) {
      EXPECT_EQ(parts.error().text, "not a URL");
      continue;
    }
    EXPECT_EQ(parts->scheme, r.parts.scheme);
    EXPECT_FALSE(parts->host.empty());
    if (!r.parts.host.empty()) {
      EXPECT_EQ(parts->host, r.parts.host);
    }
    EXPECT_EQ(parts->userInfo, r.parts.userInfo);
    EXPECT_EQ(parts->fragment, r.parts.fragment);
  }
}

}  // namespace
}  // namespace talvek::platform
