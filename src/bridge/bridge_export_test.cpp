#include "bridge/bridge_export.h"

#include <gtest/gtest.h>

#include <string>

namespace talvek {
namespace {

// A request whose content is the standard Base64 of `zeros` zero bytes.
jsonValue zerosRequest(std::size_t zeros) {
  std::string text(zeros / 3 * 4, 'A');
  if (zeros % 3 == 1) text += "AA==";
  if (zeros % 3 == 2) text += "AAA=";
  jsonValue body = jsonValue::object();
  body["content"] = std::move(text);
  return body;
}

TEST(BridgeExport, ContentUpTo256MiBIsAccepted) {
  struct row {
    std::size_t size;
    bool accepted;
  };
  const row rows[] = {
      {exportSizeLimit, true}, {exportSizeLimit + 1, false},  // as long a text as the limit's own
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.size);
    auto request = readExportRequest(zerosRequest(r.size));
    if (r.accepted) {
      ASSERT_TRUE(request) << request.error().text;
      EXPECT_EQ(request->bytes.size(), r.size);
    } else {
      ASSERT_FALSE(request);
      EXPECT_EQ(request.error().text, "Invalid export content.");
    }
  }
}

}  // namespace
}  // namespace talvek
