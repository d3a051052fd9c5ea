#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "base/buffered_reader.h"
#include "base/byte_source.h"
#include "base/error.h"

namespace talvek {

// Decodes raw deflate data (RFC 1951) from a bufferedReader that the container format
// (gzip, ZIP) also reads its own framing from: once a deflate stream has ended, the
// input stands just after it. read() gives 0 at the end of the stream; input that ends
// first fails with the input's endError(), undecodable data with `corruptText`.
class rawInflater final : public byteReader {
 public:
  rawInflater(bufferedReader& input, std::string corruptText);
  ~rawInflater() override;
  rawInflater(rawInflater&&) noexcept;
  rawInflater& operator=(rawInflater&&) noexcept;

  result<std::size_t> read(std::span<char> into) override;

  // Starts a new deflate stream at the current input position.
  void restart();

 private:
  struct state;
  std::unique_ptr<state> state_;
};

// zlib's CRC-32 (the one gzip and ZIP use) continued over `bytes`; start with 0.
std::uint32_t crc32Update(std::uint32_t crc, std::span<const char> bytes);

}  // namespace talvek
