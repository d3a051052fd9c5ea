#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/byte_source.h"
#include "base/error.h"

namespace talvek {

// The unsigned little-endian value of sizeof(T) bytes, as binary formats store them.
template <class T>
T loadLittleEndian(const char* bytes) {
  T value = 0;
  for (std::size_t i = sizeof(T); i-- > 0;)
    value = (value << 8) | static_cast<std::uint8_t>(bytes[i]);
  return value;
}

// A byteReader with a read-ahead buffer, for parsers that take a few bytes at a time
// (container headers, directory records) and for decoders that consume whatever input
// is at hand (peek, then consume what they used).
class bufferedReader final : public byteReader {
 public:
  // `endText` is the error of a readExact that meets the end of the data.
  bufferedReader(byteReader& source, std::string endText);

  result<std::size_t> read(std::span<char> into) override;

  // The next byte, or nullopt at the end of the data.
  result<std::optional<std::uint8_t>> readByte();
  status readExact(std::span<char> into);

  // The buffered bytes, refilled from the source when none are left; empty only at the
  // end of the data.
  result<std::span<const char>> peek();
  void consume(std::size_t count);

  error endError() const { return error{endText_}; }

 private:
  byteReader* source_;
  std::string endText_;
  std::unique_ptr<char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace talvek
