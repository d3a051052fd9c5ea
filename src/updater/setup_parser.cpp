/*
 * Reads a tree of nested, length-prefixed blocks from blob_. block decodes one header, its
 * zero-terminated key and the place of its value; childBlocks starts after that value and calls
 * block for each child, with the parent's end as the limit. Offsets count from the start of the
 * blob, and alignment uses these same offsets. Input that doesn't fit gives an error instead of a
 * partial result.
 */
#include "updater/setup_parser.h"

#include "base/utf16.h"

namespace talvek {
namespace {

// Keys end with their zero unit at most this many bytes after the block start.
constexpr std::int64_t keyEndLimit = 260;
constexpr std::int64_t blockHeaderLength = 6;
// The header's three 16-bit fields plus the zero unit of an empty key.
constexpr std::int64_t minimumBlockLength = 8;

std::int64_t alignUp4(std::int64_t offset) { return (offset + 3) & ~std::int64_t{3}; }

}  // namespace

result<std::string> setupParser::text(std::int64_t offset, std::int64_t byteCount) const {
  const auto size = static_cast<std::int64_t>(blob_.size());
  // Subtracting from size avoids the overflow that offset + byteCount could give.
  if (offset < 0 || byteCount < 0 || offset > size - byteCount) return fail(setupIncompleteError);
  if (byteCount % 2 != 0) return fail(setupTextError);
  std::u16string units(static_cast<std::size_t>(byteCount / 2), u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(
        loadLittleEndian<std::uint16_t>(blob_.data() + offset + static_cast<std::int64_t>(2 * i)));
  return utf8FromUTF16(units);
}

result<setupBlock> setupParser::block(std::int64_t offset, std::int64_t limit) const {
  if (offset < 0 || offset > static_cast<std::int64_t>(blob_.size()) - 2)
    return fail(setupIncompleteError);
  auto total = setupField<std::uint16_t>(blob_, offset);
  if (!total) return fail(total.error());
  auto units = setupField<std::uint16_t>(blob_, offset + 2);
  if (!units) return fail(units.error());
  auto kind = setupField<std::uint16_t>(blob_, offset + 4);
  if (!kind) return fail(kind.error());
  if (*total < minimumBlockLength || offset + *total > limit || *kind > 1)
    return fail(setupBlockError);
  const std::int64_t end = offset + *total;

  std::int64_t zero = offset + blockHeaderLength;
  for (;; zero += 2) {
    if (zero + 2 > end) return fail(setupKeyError);
    auto unit = setupField<std::uint16_t>(blob_, zero);
    if (!unit) return fail(unit.error());
    if (*unit != 0) continue;
    if (zero - offset > keyEndLimit) return fail(setupKeyError);
    break;
  }

  // Kind 1 counts the value in 16-bit units, kind 0 in bytes: a count of 10 means 20 bytes or 10.
  const std::int64_t valueBytes = *kind == 1 ? 2 * std::int64_t{*units} : std::int64_t{*units};
  // With offset 0 and a one-unit key, the zero is at 8, the key ends at 10 and the value starts at
  // 12.
  const std::int64_t value = alignUp4(zero + 2);
  if (value + valueBytes > end) return fail(setupValueError);
  auto key = text(offset + blockHeaderLength, zero - offset - blockHeaderLength);
  if (!key) return fail(key.error());
  // Rounding can put children past end; childBlocks then finds none.
  return setupBlock{
      .end = end,
      .value = value,
      .units = *units,
      .kind = *kind,
      .children = alignUp4(value + valueBytes),
      .key = std::move(*key),
  };
}

result<std::vector<setupBlock>> setupParser::childBlocks(const setupBlock& parent) const {
  std::vector<setupBlock> children;
  std::int64_t at = parent.children;
  while (at < parent.end) {
    // Too little is left for a block, so the rest has to be zero padding.
    if (parent.end - at < minimumBlockLength) {
      for (; at < parent.end; ++at) {
        auto byte = setupField<std::uint8_t>(blob_, at);
        if (!byte) return fail(byte.error());
        if (*byte != 0) return fail(setupPaddingError);
      }
      break;
    }
    auto child = block(at, parent.end);
    if (!child) return fail(child.error());
    children.push_back(std::move(*child));
    if (children.size() > setupChildLimit) return fail(setupBlockCountError);
    // A block is at least 8 bytes long, so each pass moves forward and the loop ends.
    at = alignUp4(children.back().end);
  }
  return children;
}

}  // namespace talvek
