/*
 * Runs compareVersion over a table of ordered pairs and a table of texts it must refuse.
 */
#include "updater/release_version.h"

#include <gtest/gtest.h>

namespace talvek {
namespace {

TEST(CompareVersion, OrdersPartsAsNumbers) {
  struct row {
    const char* first;
    const char* second;
    int order;
  };
  // The pairs include ones that plain text order would get wrong, such as 6.10.0 above 6.9.9, and
  // parts of the greatest length, 99999.
  const row rows[] = {
      {"6.6", "6.6.0", 0},         {"6.7", "06.07.00000", 0},
      {"6.10.0", "6.9.9", 1},      {"6.9.9", "6.10.0", -1},
      {"7.0", "6.99999.99999", 1}, {"6.6.1", "6.6", 1},
      {"0.0.0", "0.0", 0},         {"99999.99999.99999", "99999.99999.99998", 1},
      {"1.2.3", "1.3.0", -1},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.first) + " vs " + r.second);
    auto order = compareVersion(r.first, r.second);
    ASSERT_TRUE(order) << order.error().text;
    EXPECT_EQ(*order, r.order);
  }
}

TEST(CompareVersion, RefusesTextsOutsideTheSyntax) {
  // 6.7.000000 is refused for its six digits although their value is 0, and \xd9\xa7 is the UTF-8
  // form of a digit outside ASCII.
  const char* const invalid[] = {
      "6",       "6.7.0.1", "v6.7",       "6.7-beta",   "6..7",  "123456.0", "",
      ".6.7",    "6.7.",    "6. 7",       " 6.7",       "6.7 ",  "+6.7",     "-6.7",
      "6.7.0x1", "x",       "6.\xd9\xa7", "6.7.000000", "6.7\n", "6.7.0.",
  };
  for (const char* text : invalid) {
    SCOPED_TRACE(text);
    // The two arguments are parsed separately, so each text is tried on both sides of a valid
    // 6.6.0.
    auto asFirst = compareVersion(text, "6.6.0");
    ASSERT_FALSE(asFirst);
    EXPECT_EQ(asFirst.error().text, "invalid version");
    auto asSecond = compareVersion("6.6.0", text);
    ASSERT_FALSE(asSecond);
    EXPECT_EQ(asSecond.error().text, "invalid version");
  }
}

}  // namespace
}  // namespace talvek
