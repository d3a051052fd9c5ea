/*
 * Checks, the same way on both platforms, the digest and size of an opened image, when an
 * operation is run again, and which folders the ancestry lock takes or refuses. The ancestry tests
 * build small folder trees and compare the handles or the error text, since the text is what tells
 * a refused link from a folder that is not there.
 */
#include "updater/update_image.h"

#include <gtest/gtest.h>

#include <system_error>

#include "base/digest.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

TEST(UpdateImageTest, DigestOfTheWholeFile) {
  platform::testFolder folder;
  // The three bytes at the end differ from the filling, so a digest that stopped early would not
  // match.
  std::string content(300000, 'x');
  content += "end";
  platform::writeBytes(folder / "TALVEK POS.exe", content);
  auto digest = updateDigest(folder / "TALVEK POS.exe");
  ASSERT_TRUE(digest) << digest.error().text;
  EXPECT_EQ(*digest, sha256Hex(content));

  auto missing = updateDigest(folder / "missing.exe");
  ASSERT_FALSE(missing);

  auto image = openUpdateImage(folder / "TALVEK POS.exe");
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->identity()->size, content.size());
}

TEST(UpdateImageTest, RetryOnlyWhileTheFileIsInUse) {
  int attempts = 0;
  auto other = retryUpdateFileSharing([&]() -> status {
    // The counter shows that a failure other than a file in use comes back after a single attempt,
    // with its text unchanged.
    ++attempts;
    return fail("The file is damaged.");
  });
  ASSERT_FALSE(other);
  EXPECT_EQ(attempts, 1);
  EXPECT_EQ(other.error().text, "The file is damaged.");

  attempts = 0;
  auto done = retryUpdateFileSharing([&]() -> result<int> { return ++attempts; });
  ASSERT_TRUE(done);
  EXPECT_EQ(*done, 1);
}

TEST(UpdateImageTest, AncestryHeldFromTheRootDown) {
  platform::testFolder folder;
  std::filesystem::create_directories(folder / "a" / "b");
  platform::writeBytes(folder / "a" / "b" / "helper.exe", "MZ");
  auto held = lockUpdateImageAncestry(folder / "a" / "b" / "helper.exe");
  ASSERT_TRUE(held) << held.error().text;
  // The file's folder and every folder above it, the root included.
  std::size_t depth = 0;
  // The root is its own parent, which ends the walk: /tmp/x/a/b gives /tmp/x/a/b, /tmp/x/a,
  // /tmp/x, /tmp and /, a depth of 5.
  for (auto p = (folder / "a" / "b").lexically_normal();; p = p.parent_path()) {
    ++depth;
    if (p == p.parent_path()) break;
  }
  EXPECT_EQ(held->size(), depth);
  for (auto& handle : *held) EXPECT_EQ(handle.identity()->kind, platform::fileKind::folder);

  auto missing = lockUpdateImageAncestry(folder / "gone" / "helper.exe");
  ASSERT_FALSE(missing);
  EXPECT_NE(missing.error().text, "Linked installer directory is not allowed.");
}

TEST(UpdateImageTest, LinkedOrNonFolderAncestorRefused) {
  platform::testFolder folder;
  platform::writeBytes(folder / "plain", "not a folder");
  // The walk meets the plain file before the absent "cache", so the refusal must win over a
  // not-found error.
  auto underFile = lockUpdateImageAncestry(folder / "plain" / "cache" / "helper.exe");
  ASSERT_FALSE(underFile);
  EXPECT_EQ(underFile.error().text, "Linked installer directory is not allowed.");

  std::filesystem::create_directories(folder / "real" / "cache");
  platform::writeBytes(folder / "real" / "cache" / "helper.exe", "MZ");
  std::error_code failed;
  std::filesystem::create_directory_symlink(folder / "real", folder / "linked", failed);
  if (failed) GTEST_SKIP() << "no folder links here: " << failed.message();
  // The file's own folder is a real one and the link lies above it, so checking only the last
  // folder would miss it.
  auto linked = lockUpdateImageAncestry(folder / "linked" / "cache" / "helper.exe");
  ASSERT_FALSE(linked);
  EXPECT_EQ(linked.error().text, "Linked installer directory is not allowed.");
}

}  // namespace
}  // namespace talvek
