/*
 * Checks the size and digest test for update files against real files on disk. A table of contents
 * and expectations goes through the same steps: write, open, read a little, check, read again. The
 * last read shows that the file is back at its start after success and after failure alike.
 */
#include "updater/update_hash.h"

#include <gtest/gtest.h>

#include <string>

#include "base/digest.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

constexpr char sizeError[] = "Update file size does not match.";
constexpr char hashError[] = "Update verification failed. The download was not installed.";

// Joins growing numbers, as in "0;7919;15838;", so that the content does not repeat from one
// buffer to the next, then cuts it to the exact size. Size 0 gives an empty string.
std::string contentOf(std::size_t size) {
  std::string out;
  for (std::size_t i = 0; out.size() < size; ++i) out += std::to_string(i * 7919) + ";";
  out.resize(size);
  return out;
}

TEST(HashUpdateReader, ChecksSizeThenDigestAndRewinds) {
  // Larger than the copy buffer, so the digest spans several reads.
  const std::string data = contentOf(updateCopyBufferSize * 2 + 17);
  std::string altered = data;
  // Flips one bit in the second buffer's worth of data. The size stays the same, so only the
  // digest can reveal it.
  altered[updateCopyBufferSize + 3] ^= 1;
  std::string upper = sha256Hex(data);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct testCase {
    std::string content;
    std::string sha;
    std::int64_t bytes;
    std::string error;
  } cases[] = {
      {data, sha256Hex(data), std::int64_t(data.size()), ""},
      {"", sha256Hex(""), 0, ""},
      {data, sha256Hex(data), std::int64_t(data.size()) - 1, sizeError},
      {data, sha256Hex(data), std::int64_t(data.size()) + 1, sizeError},
      {data, sha256Hex(data), -1, sizeError},
      {altered, sha256Hex(data), std::int64_t(data.size()), hashError},
      {data, upper, std::int64_t(data.size()), hashError},
      {data, "", std::int64_t(data.size()), hashError},
  };
  platform::testFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error + " " + std::to_string(c.bytes));
    const auto path = folder / "download.part";
    std::filesystem::remove(path);
    platform::writeBytes(path, c.content);
    auto opened = platform::openForReading(path);
    ASSERT_TRUE(opened);
    char skip[5];
    ASSERT_TRUE(opened->read(skip));  // not at the start when the check begins
    auto checked = hashUpdateReader(*opened, c.sha, c.bytes);
    EXPECT_EQ(checked ? "" : checked.error().text, c.error);
    char first[8] = {};
    auto n = opened->read(first);
    ASSERT_TRUE(n);
    // For the empty file both sides are empty, as substr(0, 8) of an empty string is allowed.
    EXPECT_EQ(std::string(first, *n), c.content.substr(0, 8));
  }
}

TEST(HashUpdateReader, RefusesAFolder) {
  platform::testFolder folder;
  auto opened = platform::openForReadingNoFollow(folder.path());
  ASSERT_TRUE(opened);
  ASSERT_EQ(opened->identity.kind, platform::fileKind::folder);
  // The expected size of 0 and the digest of no content would suit an empty file, so the refusal
  // rests on the kind.
  auto checked = hashUpdateReader(opened->handle, sha256Hex(""), 0);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().text, sizeError);
}

}  // namespace
}  // namespace talvek
