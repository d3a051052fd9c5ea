/*
 * Checks parallelHasher against sha256Hex on real files in a randomly named temporary folder. The
 * fixture writes and opens each file and keeps its handle, so the pointers given to add() stay
 * valid while threads read. The tests then look up each result by the index that add() returned.
 */
#include "package/package_hashing.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <random>

#include "base/digest.h"

namespace talvek {
namespace {
namespace fs = std::filesystem;

class HashedFiles : public ::testing::Test {
 public:
  void SetUp() override {
    std::random_device seed;
    folder = fs::temp_directory_path() / ("talvek-hashing-" + std::to_string(seed()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    // Closed before the folder is removed, since Windows can refuse to delete an open file.
    handles.clear();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }

  // Writes a file and opens it as the package check does.
  platform::file& open(const std::string& name, const std::string& content) {
    // The temporary stream closes at the end of this statement, so the content is written out
    // before the file is opened.
    std::ofstream(folder / name, std::ios::binary) << content;
    auto opened = platform::openForReadingNoFollow(folder / name);
    EXPECT_TRUE(opened);
    return handles.emplace_back(std::move(opened->handle));
  }

  fs::path folder;
  // A deque, because emplace_back leaves earlier elements in place and queued jobs point at them.
  std::deque<platform::file> handles;
};

// Sizes around the read buffer (128 KiB), more files than threads, added in an order
// that the largest-first queue changes.
TEST_F(HashedFiles, DigestsComeBackInTheOrderAdded) {
  const std::size_t chunk = 128 << 10;
  std::vector<std::string> contents;
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, chunk - 1, chunk, chunk + 1, 9 * chunk + 5, 17 * chunk}) {
    std::string content(size, '\0');
    for (std::size_t i = 0; i < size; ++i) content[i] = static_cast<char>((i * 131 + size) >> 3);
    contents.push_back(std::move(content));
  }
  // Three doublings turn 7 contents into 56, against at most 16 threads. The count n is fixed
  // before each pass because the vector grows inside it.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0, n = contents.size(); i < n; ++i) contents.push_back(contents[i] + "!");
  }
  parallelHasher hasher;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    auto& file = open("f" + std::to_string(i), contents[i]);
    EXPECT_EQ(hasher.add({&file, contents[i].size()}), i);
  }
  auto digests = hasher.results();
  ASSERT_EQ(digests.size(), contents.size());
  for (std::size_t i = 0; i < contents.size(); ++i) {
    SCOPED_TRACE(contents[i].size());
    ASSERT_TRUE(digests[i]) << digests[i].error().text;
    EXPECT_EQ(*digests[i], sha256Hex(contents[i]));
  }
}

// A handle that cannot be read (a folder) reports the read error in its own place.
TEST_F(HashedFiles, ReadErrorsAreReported) {
  auto opened = platform::openForReadingNoFollow(folder);
  ASSERT_TRUE(opened);
  if (!opened->handle.isOpen()) GTEST_SKIP() << "folders do not open here";
  parallelHasher hasher;
  auto& before = open("before", "x");
  EXPECT_EQ(hasher.add({&before, 1}), 0u);
  // The size only orders the queue; reading goes on until the end or an error. This value puts the
  // folder ahead of the one-byte file if both are waiting, yet its result stays at index 1.
  EXPECT_EQ(hasher.add({&opened->handle, 1 << 20}), 1u);
  auto digests = hasher.results();
  ASSERT_TRUE(digests[0]);
  EXPECT_EQ(*digests[0], sha256Hex("x"));
  EXPECT_FALSE(digests[1]);
}

}  // namespace
}  // namespace talvek
