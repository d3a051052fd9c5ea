/*
 * Checks the home and cache folders on Linux against a table of HOME and XDG_CACHE_HOME values,
 * with std::nullopt for an unset variable.
 */
#include <gtest/gtest.h>

#include "platform/folders.h"
#include "platform/platform_fixture.h"

namespace talvek::platform {
namespace {

// Gives the path or the error text, so that one column of the table can expect either.
std::string textOf(const result<std::filesystem::path>& folder) {
  return folder ? folder->string() : folder.error().text;
}

TEST(FoldersLinux, HomeAndCacheFollowTheEnvironment) {
  struct row {
    std::optional<std::string> home, xdg;
    std::string expectedHome, expectedCache;
  };
  const std::string unsetHome = "The HOME environment variable is not set.";
  // The rows show that an empty value counts as unset, that a relative cache path falls back to
  // the home folder, and that an absolute one needs no home.
  const row rows[] = {
      {"/home/shop", std::nullopt, "/home/shop", "/home/shop/.cache"},
      {"/home/shop", "/var/cache/shop", "/home/shop", "/var/cache/shop"},
      {"/home/shop", "relative/cache", "/home/shop", "/home/shop/.cache"},
      {"/home/shop", "", "/home/shop", "/home/shop/.cache"},
      {std::nullopt, "/var/cache/shop", unsetHome, "/var/cache/shop"},
      {"", std::nullopt, unsetHome, unsetHome},
  };
  for (const auto& r : rows) {
    scopedVariable home("HOME", r.home);
    scopedVariable xdg("XDG_CACHE_HOME", r.xdg);
    EXPECT_EQ(textOf(homeFolder()), r.expectedHome);
    EXPECT_EQ(textOf(cacheFolder()), r.expectedCache) << r.xdg.value_or("(unset)");
  }
}

}  // namespace
}  // namespace talvek::platform
