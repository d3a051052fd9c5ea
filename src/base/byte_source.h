#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "base/error.h"

namespace talvek {

// A sequential source of bytes (a file, a decoder, a pipe). read() fills at most
// into.size() bytes and returns how many it gave; 0 means the end of the data.
class byteReader {
 public:
  virtual ~byteReader() = default;
  virtual result<std::size_t> read(std::span<char> into) = 0;
};

// Random access by offset (a file, a buffer); the ZIP reader works over this.
// A read at or past the end gives 0.
class byteReaderAt {
 public:
  virtual ~byteReaderAt() = default;
  virtual result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) = 0;
};

// Both views over bytes held in memory (which must outlive the reader).
class memoryReader final : public byteReader, public byteReaderAt {
 public:
  explicit memoryReader(std::string_view bytes) : bytes_(bytes) {}

  result<std::size_t> read(std::span<char> into) override {
    auto n = readAt(position_, into);
    position_ += *n;
    return n;
  }

  result<std::size_t> readAt(std::uint64_t offset, std::span<char> into) override {
    if (offset >= bytes_.size()) return std::size_t{0};
    std::size_t n = std::min<std::uint64_t>(into.size(), bytes_.size() - offset);
    std::copy_n(bytes_.data() + offset, n, into.data());
    return n;
  }

 private:
  std::string_view bytes_;
  std::uint64_t position_ = 0;
};

// Reads until the data ends or `limit` bytes have been read. Getting exactly `limit`
// bytes tells the caller the data is at least that long (read limit + 1 to refuse
// anything over a bound).
inline result<std::string> readAtMost(byteReader& reader, std::size_t limit) {
  std::string out;
  char chunk[16384];
  while (out.size() < limit) {
    auto n = reader.read(std::span(chunk, std::min(sizeof chunk, limit - out.size())));
    if (!n) return fail(n.error());
    if (*n == 0) break;
    out.append(chunk, *n);
  }
  return out;
}

}  // namespace talvek
