#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/buffered_reader.h"
#include "base/error.h"

namespace talvek {

// Failures of reading a setup program's version resources.
inline constexpr const char* setupIncompleteError = "Incomplete setup version resources.";
inline constexpr const char* setupTextError = "Invalid setup text.";
inline constexpr const char* setupBlockError = "Invalid setup resource block.";
inline constexpr const char* setupKeyError = "Invalid setup resource key.";
inline constexpr const char* setupValueError = "Invalid setup resource value.";
inline constexpr const char* setupBlockCountError = "Too many setup resource blocks.";
inline constexpr const char* setupPaddingError = "Invalid setup padding.";

// Most children one block may list.
inline constexpr std::size_t setupChildLimit = 256;

// The little-endian field of sizeof(T) bytes at `at`; one that reaches outside the bytes
// means the structure is cut short.
template <class T>
result<T> setupField(std::string_view bytes, std::int64_t at) {
  const auto size = static_cast<std::int64_t>(bytes.size());
  if (at < 0 || at > size - static_cast<std::int64_t>(sizeof(T))) return fail(setupIncompleteError);
  return loadLittleEndian<T>(bytes.data() + at);
}

// One block of a version resource: a 16-bit total length, a 16-bit value length, a
// 16-bit type, the UTF-16 key with its zero unit, then the value and the child blocks,
// each 4-aligned from the first byte of the resource. Offsets are from that byte.
struct setupBlock {
  std::int64_t end = 0;       // one past the block's last byte
  std::int64_t value = 0;     // first 4-aligned offset after the key's zero unit
  std::int64_t units = 0;     // stored value length: bytes (kind 0) or UTF-16 units (kind 1)
  std::int64_t kind = 0;      // 0 raw bytes, 1 text
  std::int64_t children = 0;  // first 4-aligned offset after the value
  std::string key;

  bool operator==(const setupBlock&) const = default;
};

// A read-only view of one version resource. It owns nothing: the bytes must outlive it.
class setupParser {
 public:
  explicit setupParser(std::string_view blob) : blob_(blob) {}

  // `byteCount` bytes at `offset` as UTF-16 little-endian (an unpaired surrogate becomes
  // U+FFFD).
  result<std::string> text(std::int64_t offset, std::int64_t byteCount) const;

  // The block starting at `offset`, which must end at or before `limit`.
  result<setupBlock> block(std::int64_t offset, std::int64_t limit) const;

  // The parent's child blocks in file order; at most setupChildLimit of them, and what
  // follows the last one must be zero padding.
  result<std::vector<setupBlock>> childBlocks(const setupBlock& parent) const;

 private:
  std::string_view blob_;
};

}  // namespace talvek
