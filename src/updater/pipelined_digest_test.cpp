/*
 * Feeds random data to the threaded digest in pieces of various sizes and expects the same result
 * as hashing it in one go.
 */
#include "updater/pipelined_digest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "base/digest.h"

namespace talvek {
namespace {

std::string randomBytes(std::size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

TEST(PipelinedDigest, EqualsTheDigestOfTheWholeStreamWhateverTheBlocks) {
  constexpr std::size_t chunk = pipelinedDigest::chunkSize;
  struct streamCase {
    const char* name;
    std::size_t size;
    std::vector<std::size_t> blocks;  // block sizes used in turn
  };
  // Nine chunks and 3 bytes in a single update exceed the two that may wait in the queue, so that
  // one call can have to wait for the worker partway. The empty case ends the worker without it
  // ever getting a chunk.
  const std::vector<streamCase> cases = {
      {"nothing", 0, {1}},
      {"one byte", 1, {1}},
      {"one chunk exactly", chunk, {chunk}},
      {"a chunk and a byte, in curl-sized blocks", chunk + 1, {16384}},
      {"blocks across chunk borders", 5 * chunk + 12345, {131072, 7, 999999}},
      {"one block of many chunks", 9 * chunk + 3, {9 * chunk + 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string data = randomBytes(c.size, static_cast<unsigned>(c.size));
    pipelinedDigest digest;
    std::size_t at = 0;
    for (std::size_t i = 0; at < data.size(); ++i) {
      // Sizes rotate, and the last block is cut to the bytes left.
      std::size_t n = std::min(c.blocks[i % c.blocks.size()], data.size() - at);
      digest.update(std::string_view(data).substr(at, n));
      at += n;
    }
    EXPECT_EQ(digest.finishHex(), sha256Hex(data));
  }
}

}  // namespace
}  // namespace talvek
