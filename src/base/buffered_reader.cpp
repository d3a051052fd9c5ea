/*
 * Serves small reads from one block read ahead of the caller. The unread bytes lie between begin_
 * and end_; peek refills once the two meet, consume moves begin_ on, and the reading methods build
 * on both. Only the source's address is kept, so the source must outlive the reader.
 */
#include "base/buffered_reader.h"

#include <algorithm>
#include <cstring>

namespace talvek {
namespace {
constexpr std::size_t bufferSize = 65536;
}

bufferedReader::bufferedReader(byteReader& source, std::string endText)
    : source_(&source), endText_(std::move(endText)), buffer_(new char[bufferSize]) {}

result<std::span<const char>> bufferedReader::peek() {
  // A failed refill leaves both positions equal, so the next call asks the source again.
  if (begin_ == end_) {
    auto n = source_->read(std::span(buffer_.get(), bufferSize));
    if (!n) return fail(n.error());
    begin_ = 0;
    end_ = *n;
  }
  return std::span<const char>(buffer_.get() + begin_, end_ - begin_);
}

// The clamp keeps begin_ from passing end_, which would wrap the size peek computes.
void bufferedReader::consume(std::size_t count) { begin_ += std::min(count, end_ - begin_); }

result<std::size_t> bufferedReader::read(std::span<char> into) {
  if (into.empty()) return std::size_t{0};
  // Large reads with nothing buffered go straight to the source.
  if (begin_ == end_ && into.size() >= bufferSize) return source_->read(into);
  // May give less than asked: with 10 bytes buffered, a 100-byte read returns 10.
  auto available = peek();
  if (!available) return fail(available.error());
  std::size_t n = std::min(into.size(), available->size());
  std::memcpy(into.data(), available->data(), n);
  consume(n);
  return n;
}

result<std::optional<std::uint8_t>> bufferedReader::readByte() {
  auto available = peek();
  if (!available) return fail(available.error());
  if (available->empty()) return std::optional<std::uint8_t>();
  auto byte = static_cast<std::uint8_t>(available->front());
  consume(1);
  return byte;
}

status bufferedReader::readExact(std::span<char> into) {
  while (!into.empty()) {
    auto n = read(into);
    if (!n) return fail(n.error());
    if (*n == 0) return fail(endError());
    into = into.subspan(*n);
  }
  return {};
}

}  // namespace talvek
