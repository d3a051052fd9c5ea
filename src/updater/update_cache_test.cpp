/*
 * Checks how an install root is turned into its cache folder, on Windows and Linux alike. The
 * first test pins the identity; the others call updateCache with and without a binding, with
 * unusable roots, and without a per-user cache folder. updateCacheFixture redirects the per-user
 * cache folder into a test folder, so the real one is not used.
 */
#include "updater/update_cache.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/path_text.h"
#include "platform/platform_fixture.h"
#include "updater/update_cache_fixture.h"

namespace talvek {
namespace {

using platform::testFolder;

// The expected digests are fixed texts and not computed here. If the cleaning, the lower-casing or
// the cut to 16 bytes changed, existing installations would look for their cache under another
// name, and this test would fail.
TEST(UpdateCache, IdentityIsTheTruncatedDigestOfTheCleanLowerCasePath) {
#ifdef _WIN32
  const std::filesystem::path root = L"C:\\Program Files\\TALVEK POS";
  // Each spelling names the same folder: other letter case, a trailing separator, doubled or
  // forward separators, and a detour through x and back.
  const std::vector<std::filesystem::path> same = {
      L"c:\\program files\\talvek pos", L"C:\\Program Files\\TALVEK POS\\",
      L"C:/Program Files//TALVEK POS", L"C:\\Program Files\\x\\..\\.\\TALVEK POS"};
  const std::string expected = "93b4d119df514f04dc194ed228bae9d5";
#else
  const std::filesystem::path root = "/opt/TALVEK POS";
  const std::vector<std::filesystem::path> same = {"/opt/talvek pos", "/opt/TALVEK POS/",
                                                   "//opt///TALVEK POS", "/opt/x/.././TALVEK POS"};
  const std::string expected = "14873b9a12c4bebaa4c4f07c459bfad5";
#endif
  EXPECT_EQ(updateCacheIdentity(root), expected);
  for (const auto& other : same) EXPECT_EQ(updateCacheIdentity(other), expected) << other;
  // A folder below the root is a root of its own and must not share the cache.
  EXPECT_NE(updateCacheIdentity(root / "other"), expected);
}

TEST(UpdateCache, WithoutABindingTheCacheLivesInThePerUserCacheFolder) {
  updateCacheFixture fixture;
  auto expected = fixture.defaultCache();
  // Appending an empty path adds a trailing separator, and the third spelling climbs to the parent
  // and comes back. All three must lead to one folder.
  for (auto root : {fixture.root(), fixture.root() / "",
                    fixture.root() / "." / ".." / fixture.root().filename()}) {
    auto cache = updateCache(root, "");
    ASSERT_TRUE(cache) << cache.error().text;
    EXPECT_EQ(*cache, expected) << root;
  }
  // The folder is named, not made.
  EXPECT_FALSE(std::filesystem::exists(expected));
}

TEST(UpdateCache, BindingsAreCheckedByNameThenAsSafeFolders) {
  updateCacheFixture fixture;
  std::string identity = updateCacheIdentity(fixture.root());
  std::string upper = identity;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Lies under "other" and not in the default place, so a result equal to bound can only come from
  // the binding.
  auto bound = fixture.folder / "other" / "TALVEK POS" / "updates" / identity;
  std::filesystem::create_directories(bound);
  std::filesystem::create_directories(fixture.folder / "plain" / "TALVEK POS" / "updates");
  // Has the right names, but its last part is a plain file, so it passes the name check and fails
  // the folder check.
  platform::writeBytes(fixture.folder / "plain" / "TALVEK POS" / "updates" / identity, "file");

  struct bindingCase {
    std::filesystem::path binding;
    std::optional<std::string> error;  // none: the binding is the answer
    // Set where the message goes on with a reason from the system, which differs between
    // platforms; then only its beginning is compared.
    bool errorIsPrefix = false;
  };
  const std::string invalid = "Invalid update cache binding.";
  const bindingCase cases[] = {
      {bound, std::nullopt},
      {bound / "", std::nullopt},
      {bound / ".." / identity, std::nullopt},
      {bound.parent_path() / upper, invalid},
      {bound.parent_path().parent_path() / "Updates" / identity, invalid},
      {fixture.folder / "other" / "talvek pos" / "updates" / identity, invalid},
      {bound.parent_path(), invalid},
      {bound / "more", invalid},
      {fixture.folder / "absent" / "TALVEK POS" / "updates" / identity,
       "Update folder is unavailable: ", true},
      {fixture.folder / "plain" / "TALVEK POS" / "updates" / identity,
       "Linked update folders are not allowed."},
  };
  for (const auto& c : cases) {
    // Bindings are passed as text, as they arrive on the command line. The accepted spellings must
    // all come back as the one clean path in bound.
    auto cache = updateCache(fixture.root(), platform::utf8FromPath(c.binding));
    if (!c.error) {
      ASSERT_TRUE(cache) << c.binding << ": " << cache.error().text;
      EXPECT_EQ(*cache, bound) << c.binding;
    } else if (c.errorIsPrefix) {
      ASSERT_FALSE(cache) << c.binding;
      EXPECT_TRUE(cache.error().text.starts_with(*c.error)) << cache.error().text;
      // The system's error number has to survive into the result, next to the message.
      EXPECT_NE(cache.error().code, 0);
    } else {
      ASSERT_FALSE(cache) << c.binding;
      EXPECT_EQ(cache.error().text, *c.error) << c.binding;
    }
  }
}

TEST(UpdateCache, TheInstallRootMustBeASafeFolder) {
  updateCacheFixture fixture;
  auto missing = updateCache(fixture.folder / "absent", "");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().text.starts_with("Update folder is unavailable: "))
      << missing.error().text;

  // A plain file is refused with the same text as a link: the check accepts real folders and has
  // one message for whatever else exists there.
  platform::writeBytes(fixture.folder / "file", "x");
  auto file = updateCache(fixture.folder / "file", "");
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().text, "Linked update folders are not allowed.");
}

TEST(UpdateCache, WithoutAPerUserCacheFolderThereIsNoCache) {
  updateCacheFixture fixture;
  platform::scopedVariable noLocalData(cacheFolderVariable, std::nullopt);
#ifndef _WIN32
  // On Linux the cache folder falls back to ~/.cache, so HOME has to be unset as well before the
  // lookup can fail.
  platform::scopedVariable noHome("HOME", std::nullopt);
#endif
  EXPECT_FALSE(updateCache(fixture.root(), ""));
}

}  // namespace
}  // namespace talvek
