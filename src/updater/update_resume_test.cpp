/*
 * Covers the refusing side of the restart hand-off: with no plan or journal in the cache the
 * receipt is rejected, and a later ready report must then leave the cache untouched.
 */
#include "updater/update_resume.h"

#include <gtest/gtest.h>

#include "updater/update_cache_fixture.h"

namespace talvek {
namespace {

TEST(UpdateResume, ReadyReportWritesNothingWithoutAnAcceptedReceipt) {
  updateCacheFixture fixture;
  auto cache = fixture.defaultCache();
  // The cache folder has to exist, because is_empty throws on a missing path.
  std::filesystem::create_directories(cache);
  // A receipt that does not validate is not kept either.
  auto refused = validateUpdateResume(fixture.root(), "0123456789abcdef0123456789abcdef", "");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text, "Invalid update restart receipt.");
  writeUpdateReady(fixture.root(), "");
  EXPECT_FALSE(std::filesystem::exists(cache / "app-ready.json"));
  EXPECT_TRUE(std::filesystem::is_empty(cache));
}

}  // namespace
}  // namespace talvek
