/*
 * Runs the pipeline against real files in a temporary folder and compares the file, the digest and
 * the reported byte count with the data fed in. The cases cover block borders, streams longer than
 * the ring, a prefix read back first, slow data, a short prefix and a file that refuses writes.
 * The callback runs on the writing thread, so a test reads its counter either after finish() has
 * joined that thread or through an atomic.
 */
#include "updater/download_pipeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "base/digest.h"
#include "platform/platform_fixture.h"

namespace talvek {
namespace {

// The fixed seed gives the same bytes on every run, so a failing case can be repeated. Each
// character keeps the low eight bits of one random number.
std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

TEST(DownloadPipeline, WritesAndHashesTheWholeStreamWhateverTheBlocks) {
  constexpr std::size_t block = downloadPipeline::blockSize;
  // More than the ring holds, so the feeding waits for the writing and the hashing.
  constexpr std::size_t beyondRing = (downloadPipeline::blockCount + 3) * block + 5;
  struct streamCase {
    const char* name;
    std::size_t prefix;               // already in the file, read back into the digest
    std::size_t size;                 // given to write()
    std::vector<std::size_t> pieces;  // write() sizes used in turn
  };
  // With 64 blocks in the ring, beyondRing is 67 blocks and 5 bytes. The prefix of 3 blocks and 17
  // bytes takes four blocks, the last holding only 17 bytes, and write() then starts in a new one.
  const std::vector<streamCase> cases = {
      {"nothing", 0, 0, {1}},
      {"one byte", 0, 1, {1}},
      {"one block exactly", 0, block, {block}},
      {"a block and a byte, in curl-sized pieces", 0, block + 1, {16384}},
      {"pieces across block borders", 0, 5 * block + 12345, {131072, 7, 999999}},
      {"beyond the ring in one piece", 0, beyondRing, {beyondRing}},
      {"after a prefix of blocks and a bit", 3 * block + 17, 2 * block + 9, {16384, 3}},
      {"after a prefix beyond the ring", beyondRing, 1000, {1000}},
      {"a prefix alone", 100, 0, {1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform::testFolder folder;
    // Prefix and rest are cut from one string, so the finished file and the digest can both be
    // compared with the whole.
    const std::string whole = randomBytes(c.prefix + c.size, static_cast<unsigned>(c.size));
    const std::string prefix = whole.substr(0, c.prefix), rest = whole.substr(c.prefix);
    platform::writeBytes(folder / "part", prefix);
    auto part = platform::openReadWriteNoFollow(folder / "part");
    ASSERT_TRUE(part) << part.error().text;

    std::size_t reported = 0;
    // The counter and the file are declared before the pipeline, so they outlive its threads even
    // when an ASSERT leaves the loop body early and the destructor does the joining.
    downloadPipeline pipeline(*part, c.prefix, [&](std::size_t n) { reported += n; });
    // This has to come before the first write(), because the digest takes blocks in the order they
    // are handed over.
    auto hashed = pipeline.hashPrefix(*part, c.prefix);
    ASSERT_TRUE(hashed) << hashed.error().text;
    EXPECT_EQ(*hashed, c.prefix);
    std::size_t at = 0;
    for (std::size_t i = 0; at < rest.size(); ++i) {
      // The piece sizes are used in rotation, and the last piece is cut to what is left.
      std::size_t n = std::min(c.pieces[i % c.pieces.size()], rest.size() - at);
      ASSERT_TRUE(pipeline.write(std::string_view(rest).substr(at, n)));
      at += n;
    }
    // Joining both threads here is what makes the digest and the plain counter readable below.
    auto finished = pipeline.finish();
    ASSERT_TRUE(finished) << finished.error().text;
    EXPECT_EQ(pipeline.digestHex(), sha256Hex(whole));
    // Prefix blocks are hashed but not written, so they do not count as reported.
    EXPECT_EQ(reported, c.size);
    ASSERT_TRUE(part->close());
    EXPECT_TRUE(platform::readBytes(folder / "part") == whole);
  }
}

TEST(DownloadPipeline, SlowDataReachesTheFileBeforeItsBlockIsFull) {
  platform::testFolder folder;
  auto part = platform::openReadWriteNoFollow(folder / "part");
  ASSERT_TRUE(part) << part.error().text;
  // Atomic, since the loop below reads it while the writing thread may still be adding to it.
  std::atomic<std::size_t> reported = 0;
  downloadPipeline pipeline(*part, 0, [&](std::size_t n) { reported += n; });
  ASSERT_TRUE(pipeline.write(std::string(100, 'a')));
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // The pipeline has no timer: the age of a block is looked at only inside write(). After 60 ms,
  // past the 50 ms limit, this one byte joins the waiting 100 and all 101 are handed over.
  ASSERT_TRUE(pipeline.write("b"));
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The writing happens on another thread, so the test polls, and the deadline turns a lost block
  // into a failure instead of a hang.
  while (reported < 101 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(reported, 101u);
  EXPECT_EQ(platform::readBytes(folder / "part"), std::string(100, 'a') + "b");
  ASSERT_TRUE(pipeline.finish());
}

TEST(DownloadPipeline, PrefixShorterThanAskedIsReportedAsRead) {
  platform::testFolder folder;
  platform::writeBytes(folder / "part", "short");
  auto part = platform::openReadWriteNoFollow(folder / "part");
  ASSERT_TRUE(part) << part.error().text;
  downloadPipeline pipeline(*part, 5, [](std::size_t) {});
  // The first read gives 5 bytes and the next gives 0, which ends the loop without an error.
  auto hashed = pipeline.hashPrefix(*part, 1000);
  ASSERT_TRUE(hashed) << hashed.error().text;
  EXPECT_EQ(*hashed, 5u);
  ASSERT_TRUE(pipeline.finish());
  EXPECT_EQ(pipeline.digestHex(), sha256Hex("short"));
}

TEST(DownloadPipeline, WriteErrorStopsTheWritingAndIsReturned) {
  platform::testFolder folder;
  platform::writeBytes(folder / "part", "");
  // Opened for reading only: every write fails.
  auto part = platform::openForReading(folder / "part");
  ASSERT_TRUE(part) << part.error().text;
  std::size_t reported = 0;
  downloadPipeline pipeline(*part, 0, [&](std::size_t n) { reported += n; });
  // Exactly one block, so each write() hands one over and the error can show up after any of them.
  const std::string data = randomBytes(downloadPipeline::blockSize, 1);
  // Far more than the ring holds: the feeding must neither hang nor go on unnoticed.
  status wrote;
  // Up to 256 blocks against a ring of 64. After the failure the writing thread still counts
  // blocks as done without writing them, which is what keeps the feeding from waiting forever.
  for (std::size_t i = 0; i < 4 * downloadPipeline::blockCount && wrote; ++i)
    wrote = pipeline.write(data);
  EXPECT_FALSE(wrote);
  auto finished = pipeline.finish();
  ASSERT_FALSE(finished);
  // Only the first error is kept, so write() and finish() return the same one.
  EXPECT_EQ(finished.error().text, wrote.error().text);
  EXPECT_EQ(reported, 0u);
  EXPECT_EQ(platform::readBytes(folder / "part"), "");
}

}  // namespace
}  // namespace talvek
