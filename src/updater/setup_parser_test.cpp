/*
 * Builds version resource blocks byte by byte and checks what the parser reads from them, or which
 * error it returns. layout produces one block, and its output goes back in as a child string of a
 * larger one, so nested resources are assembled from the inside out. The tests then read the
 * parent with block and hand the result to childBlocks, which works from the parent's offsets. The
 * parser only views its bytes, so the blobs stay in named variables or in the case table while it
 * is used.
 */
#include "updater/setup_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace talvek {
namespace {

// Appends the low byte first, so 0x0102 becomes 02 01 whatever the byte order of the machine.
void put16(std::string& out, std::uint16_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>(value >> 8);
}

// Aligns from the start of `out`. A block laid out alone therefore keeps its inner alignment only
// when it is later placed at a 4-aligned offset, which layout ensures by padding before a child.
void pad4(std::string& out, char fill = '\0') {
  while (out.size() % 4 != 0) out += fill;
}

std::string utf16(std::u16string_view text) {
  std::string out;
  for (char16_t unit : text) put16(out, unit);
  return out;
}

// A block laid out as the resource compiler writes it; `units` overrides the stored
// value length and `total` the stored total length.
struct blockSpec {
  std::u16string key;
  // For kind 1 this holds UTF-16 bytes with the zero unit, as text returns them.
  std::string value;
  std::uint16_t kind = 0;
  std::vector<std::string> children;
  // -1 derives the length from `value`: its bytes, or half of them for kind 1.
  int units = -1;
  int total = -1;
};

// Six zero bytes hold the header's place, since the total is known only once the children are in.
// Padding goes before a child and not after the last one, so the stored total is the unpadded
// size: key "A" with three value bytes takes 6 + 2 + 2 = 10, padded to 12, plus 3, which gives 15.
std::string layout(const blockSpec& spec) {
  std::string out(6, '\0');
  out += utf16(spec.key);
  put16(out, 0);
  pad4(out);
  out += spec.value;
  for (const auto& child : spec.children) {
    pad4(out);
    out += child;
  }
  std::string header;
  const auto units = spec.units >= 0  ? spec.units
                     : spec.kind == 1 ? static_cast<int>(spec.value.size() / 2)
                                      : static_cast<int>(spec.value.size());
  put16(header, static_cast<std::uint16_t>(spec.total >= 0 ? spec.total : out.size()));
  put16(header, static_cast<std::uint16_t>(units));
  put16(header, spec.kind);
  // The header is six bytes as well, so the replacement moves nothing behind it.
  out.replace(0, 6, header);
  return out;
}

std::string text(std::u16string_view value) { return utf16(value) + std::string(2, '\0'); }

// The parent's header, key and zero unit take 6 + 16 + 2 = 24 bytes, already aligned; without a
// value, `value` and `children` are both 24. The first child covers 24 to 78, so the second starts
// at 80 and ends at 95.
TEST(SetupParser, ReadsNestedBlocksWithTheirKeysValuesAndOffsets) {
  const std::string first =
      layout({.key = u"ProductName", .value = text(u"TALVEK POS"), .kind = 1});
  const std::string second = layout({.key = u"A", .value = "\x01\x02\x03", .kind = 0});
  std::string blob = layout({.key = u"040904B0", .children = {first, second}});
  const setupParser parser(blob);

  auto parent = parser.block(0, static_cast<std::int64_t>(blob.size()));
  ASSERT_TRUE(parent) << parent.error().text;
  EXPECT_EQ(*parent, (setupBlock{.end = static_cast<std::int64_t>(blob.size()),
                                 .value = 24,
                                 .units = 0,
                                 .kind = 0,
                                 .children = 24,
                                 .key = "040904B0"}));
  auto children = parser.childBlocks(*parent);
  ASSERT_TRUE(children) << children.error().text;
  ASSERT_EQ(children->size(), 2u);
  const auto& name = (*children)[0];
  EXPECT_EQ(name.key, "ProductName");
  EXPECT_EQ(name.kind, 1);
  EXPECT_EQ(name.units, 11);
  EXPECT_EQ(name.value, 24 + 32);  // header, 11 key units and the zero unit, aligned
  // Two bytes less than the stored length leave out the zero unit: 2 * 11 - 2 = 20 bytes for ten
  // characters.
  EXPECT_EQ(parser.text(name.value, 2 * name.units - 2), "TALVEK POS");
  const auto& raw = (*children)[1];
  EXPECT_EQ(raw.key, "A");
  EXPECT_EQ(raw.units, 3);
  EXPECT_EQ(raw.value, raw.end - 3);
  EXPECT_EQ(raw.children, raw.end + 1);  // the value's end rounded up past the block
}

TEST(SetupParser, TextDecodesUTF16AndRefusesOddLengthsAndRangesOutsideTheBlob) {
  // Fourteen bytes: three units at 0, a surrogate pair at 6, then a lone high surrogate and "x" at
  // 10.
  const std::string blob = utf16(u"Ab\u00e9") + utf16(u"\U0001F600") + utf16(u"\xD800x");
  const setupParser parser(blob);
  EXPECT_EQ(parser.text(0, 6), "Ab\xC3\xA9");
  EXPECT_EQ(parser.text(6, 4), "\xF0\x9F\x98\x80");
  EXPECT_EQ(parser.text(10, 4), "\xEF\xBF\xBDx");  // an unpaired surrogate
  EXPECT_EQ(parser.text(0, 0), "");
  EXPECT_EQ(parser.text(0, 3), fail(setupTextError));
  // Bytes 1 to 14 lie inside the blob, so only the odd length can refuse this range.
  EXPECT_EQ(parser.text(1, 13), fail(setupTextError));
  // {16, 0} shows that even an empty range must lie within the blob, and INT64_MAX that the range
  // check must not overflow when offset and count are combined.
  for (auto [offset, count] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {-1, 2}, {0, -2}, {0, 16}, {14, 2}, {16, 0}, {INT64_MAX, 2}}) {
    EXPECT_EQ(parser.text(offset, count), fail(setupIncompleteError)) << offset << " " << count;
  }
}

TEST(SetupParser, BlockFaultsHaveTheirOwnMessages) {
  // Twenty bytes: the value starts at 16, after 6 + 6 + 2 = 14 rounded up, and takes two units.
  const std::string good = layout({.key = u"Key", .value = text(u"v"), .kind = 1});
  struct faultCase {
    const char* name;
    std::string blob;
    std::int64_t offset;
    std::int64_t limit;  // -1: the blob's length
    const char* message;
  };
  // The explicit limits tell two faults apart: a block that overruns its limit is a block error,
  // while one that fits the limit but runs out of bytes, such as 16 stated and 12 present, is
  // incomplete.
  const std::vector<faultCase> cases = {
      {"offset past the data", good, static_cast<std::int64_t>(good.size()) - 1, -1,
       setupIncompleteError},
      {"negative offset", good, -2, -1, setupIncompleteError},
      {"header cut after its length", good.substr(0, 4), 0, 64, setupIncompleteError},
      {"total length below 8", layout({.key = u"", .total = 7}), 0, -1, setupBlockError},
      {"block past its limit", good, 0, static_cast<std::int64_t>(good.size()) - 1,
       setupBlockError},
      {"type 2", layout({.key = u"Key", .kind = 2}), 0, -1, setupBlockError},
      {"key without zero unit", layout({.key = u"Key", .total = 14}).substr(0, 12) + "ab", 0, -1,
       setupKeyError},
      {"key ending past the block", layout({.key = u"Keys", .total = 12}), 0, -1, setupKeyError},
      {"key of 128 units", layout({.key = std::u16string(128, u'k')}), 0, -1, setupKeyError},
      {"key running past the data", layout({.key = u"Key", .total = 16}).substr(0, 12), 0, 16,
       setupIncompleteError},
      {"text value past the block",
       layout({.key = u"Key", .value = text(u"v"), .kind = 1, .units = 3}), 0, -1, setupValueError},
      {"raw value past the block", layout({.key = u"Key", .value = "abcd", .units = 5}), 0, -1,
       setupValueError},
  };
  for (const auto& c : cases) {
    const setupParser parser(c.blob);
    const auto limit = c.limit >= 0 ? c.limit : static_cast<std::int64_t>(c.blob.size());
    EXPECT_EQ(parser.block(c.offset, limit), fail(c.message)) << c.name;
  }

  // The longest accepted key, one unit below the refused key of 128 units above.
  const std::string longest = layout({.key = std::u16string(127, u'k')});
  auto block = setupParser(longest).block(0, static_cast<std::int64_t>(longest.size()));
  ASSERT_TRUE(block) << block.error().text;
  EXPECT_EQ(block->key, std::string(127, 'k'));
}

// A child takes 12 + 4 = 16 bytes, so the children end aligned and the padding follows the last
// one directly.
std::string parentOf(std::size_t children, std::string padding = "") {
  std::vector<std::string> blocks(children, layout({.key = u"c", .value = text(u"x"), .kind = 1}));
  std::string blob = layout({.key = u"P", .children = blocks});
  blob += padding;
  // Restates the total so that it covers the padding, which layout did not count; otherwise those
  // bytes would lie past the parent's end. Even 257 children fit the 16-bit field: 12 + 257 * 16 =
  // 4124.
  blob.replace(
      0, 2,
      std::string{static_cast<char>(blob.size() & 0xFF), static_cast<char>(blob.size() >> 8)});
  return blob;
}

TEST(SetupParser, ChildBlocksAreLimitedTo256AndFollowedOnlyByZeroPadding) {
  for (std::size_t count : {0u, 1u, 256u}) {
    // The lengths stay below 8, the smallest total a block may state, so the rest counts as
    // padding.
    for (std::size_t padding : {0u, 4u, 7u}) {
      const std::string blob = parentOf(count, std::string(padding, '\0'));
      const setupParser parser(blob);
      auto parent = parser.block(0, static_cast<std::int64_t>(blob.size()));
      ASSERT_TRUE(parent);
      auto children = parser.childBlocks(*parent);
      ASSERT_TRUE(children) << children.error().text;
      EXPECT_EQ(children->size(), count);
    }
  }

  const std::string tooMany = parentOf(257);
  const setupParser many(tooMany);
  EXPECT_EQ(many.childBlocks(*many.block(0, static_cast<std::int64_t>(tooMany.size()))),
            fail(setupBlockCountError));

  for (std::size_t length = 1; length <= 7; ++length) {
    std::string padding(length, '\0');
    // Only the last byte is non-zero, so the check has to reach the very end of the padding.
    padding[length - 1] = 'x';
    const std::string blob = parentOf(1, padding);
    const setupParser parser(blob);
    EXPECT_EQ(parser.childBlocks(*parser.block(0, static_cast<std::int64_t>(blob.size()))),
              fail(setupPaddingError))
        << length;
  }

  // Eight bytes or more after the last child are read as a block.
  const std::string blob = parentOf(1, std::string(8, '\0'));
  // The eight zeros state a total length of 0, below the minimum of 8, hence a block error and not
  // a padding error.
  const setupParser parser(blob);
  EXPECT_EQ(parser.childBlocks(*parser.block(0, static_cast<std::int64_t>(blob.size()))),
            fail(setupBlockError));
}

TEST(SetupParser, ChildBlocksEndWhenTheAlignmentCarriesPastTheParent) {
  // A parent whose last child ends 2 bytes before the parent's end.
  std::string child = layout({.key = u"c", .value = "ab"});  // 14 bytes, aligned end 16
  std::string blob = layout({.key = u"P", .children = {child}});
  // The parent has 12 + 14 = 26 bytes, so rounding the child's end up gives 28, past the parent.
  // The walk must take that as the end of the list.
  ASSERT_EQ(blob.size() % 4, 2u);
  const setupParser parser(blob);
  auto children = parser.childBlocks(*parser.block(0, static_cast<std::int64_t>(blob.size())));
  ASSERT_TRUE(children) << children.error().text;
  EXPECT_EQ(children->size(), 1u);
}

TEST(SetupParser, FieldsOutsideTheBytesAreIncomplete) {
  const std::string bytes = "\x01\x02\x03\x04";
  EXPECT_EQ(setupField<std::uint32_t>(bytes, 0), 0x04030201u);
  EXPECT_EQ(setupField<std::uint16_t>(bytes, 2), 0x0403u);
  EXPECT_EQ(setupField<std::uint16_t>(bytes, 3), fail(setupIncompleteError));
  EXPECT_EQ(setupField<std::uint32_t>(bytes, -1), fail(setupIncompleteError));
  // Adding the field's size to this offset would overflow; setupField subtracts the size from the
  // byte count instead.
  EXPECT_EQ(setupField<std::uint8_t>(bytes, INT64_MAX), fail(setupIncompleteError));
}

}  // namespace
}  // namespace talvek
