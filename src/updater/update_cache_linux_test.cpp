/*
 * Checks with real symbolic links that updateCache refuses a linked folder on the way to the
 * install root and on the way to a binding.
 */
#include <gtest/gtest.h>

#include "updater/update_cache.h"
#include "updater/update_cache_fixture.h"

namespace talvek {
namespace {

TEST(UpdateCacheLinux, ALinkAnywhereAboveTheRootOrTheBindingIsRefused) {
  updateCacheFixture fixture;
  std::filesystem::create_directories(fixture.folder / "real" / "TALVEK POS");
  // The link is the parent, not the root itself: linked/TALVEK POS is a real folder reached
  // through a link, so checking the last folder alone would miss it.
  std::filesystem::create_directory_symlink(fixture.folder / "real", fixture.folder / "linked");
  auto linkedRoot = updateCache(fixture.folder / "linked" / "TALVEK POS", "");
  ASSERT_FALSE(linkedRoot);
  EXPECT_EQ(linkedRoot.error().text, "Linked update folders are not allowed.");

  std::string identity = updateCacheIdentity(fixture.root());
  std::filesystem::create_directories(fixture.folder / "real" / "TALVEK POS" / "updates" /
                                      identity);
  std::filesystem::create_directories(fixture.folder / "through");
  // The link keeps the name TALVEK POS, so the binding passes the name check and is refused for
  // the link alone.
  std::filesystem::create_directory_symlink(fixture.folder / "real" / "TALVEK POS",
                                            fixture.folder / "through" / "TALVEK POS");
  auto linkedBinding = updateCache(
      fixture.root(),
      platform::utf8FromPath(fixture.folder / "through" / "TALVEK POS" / "updates" / identity));
  ASSERT_FALSE(linkedBinding);
  EXPECT_EQ(linkedBinding.error().text, "Linked update folders are not allowed.");
}

}  // namespace
}  // namespace talvek
