/*
 * Decides whether the beginning of a setup program belongs to this product and returns the version
 * it states. setupVersion gets the version resources out of the prefix, resourceVersion takes the
 * version from the fixed information of one resource, and checkStringTable holds the texts of a
 * string table against it. Parser failures travel up with their own message, while readable
 * content that does not fit ends in refuseSetup; inspectSetupPrefix puts the common context in
 * front of either. The resources are views into the prefix, which must stay alive during the call.
 */
#include "updater/setup_prefix.h"

#include <algorithm>
#include <map>
#include <vector>

#include "updater/setup_parser.h"
#include "updater/setup_resources.h"

namespace talvek {
namespace {

constexpr std::uint32_t fixedInfoSignature = 0xFEEF04BD;
// Value length the root block must state; in bytes, because the root must be of kind 0.
constexpr std::int64_t fixedInfoLength = 52;
constexpr std::size_t stringTableLimit = 16;
constexpr std::size_t stringTableKeyLength = 8;  // language and code page in hexadecimal

// "major.minor.patch" of a fixed version (most significant word, then least significant
// word); a version with a fourth part is none.
result<std::string> fixedVersion(std::string_view blob, std::int64_t at) {
  // The words 0x00060007 and 0x00080000 give "6.7.8"; a part can reach 65535.
  auto most = setupField<std::uint32_t>(blob, at);
  if (!most) return fail(most.error());
  auto least = setupField<std::uint32_t>(blob, at + 4);
  if (!least) return fail(least.error());
  if ((*least & 0xFFFF) != 0) return refuseSetup();
  return std::to_string(*most >> 16) + '.' + std::to_string(*most & 0xFFFF) + '.' +
         std::to_string(*least >> 16);
}

// True for an empty text, so the caller has to check the length as well.
bool hexadecimal(std::string_view text) {
  return std::ranges::all_of(text, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

std::string_view trimTrailingSpaces(std::string_view text) {
  // An empty text or one of spaces alone finds no such character and yields an empty view.
  const auto last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

// A version text matches the fixed version as it is or with a fourth part ".0".
bool matchesVersion(std::string_view text, std::string_view version) {
  if (std::ranges::count(text, '.') == 3 && text.ends_with(".0")) text.remove_suffix(2);
  return text == version;
}

// One string table of the string section: the product's own names and `version`.
status checkStringTable(const setupParser& parser, std::string_view blob, const setupBlock& table,
                        std::string_view version) {
  if (table.key.size() != stringTableKeyLength || !hexadecimal(table.key)) return refuseSetup();
  auto strings = parser.childBlocks(table);
  if (!strings) return fail(strings.error());
  std::map<std::string, std::string, std::less<>> values;
  for (const auto& string : *strings) {
    // At least one unit must exist before the last one is located; with 0 units the offset below
    // would fall two bytes before the value.
    if (string.kind != 1 || string.units < 1) return refuseSetup();
    auto last = setupField<std::uint16_t>(blob, string.value + 2 * string.units - 2);
    if (!last) return fail(last.error());
    // The last unit must be the terminating zero, which the text read below leaves out. A repeated
    // key is refused, so it cannot matter which of two values would count.
    if (*last != 0 || values.contains(string.key)) return refuseSetup();
    auto text = parser.text(string.value, 2 * string.units - 2);
    if (!text) return fail(text.error());
    values.emplace(string.key, trimTrailingSpaces(*text));
  }
  // A missing key reads as an empty text. That equals none of the expected texts, so absence needs
  // no check of its own.
  auto value = [&](std::string_view key) -> std::string_view {
    auto found = values.find(key);
    return found == values.end() ? std::string_view() : std::string_view(found->second);
  };
  if (value("ProductName") != "TALVEK POS" || value("FileDescription") != "TALVEK POS Setup")
    return refuseSetup();
  if (!matchesVersion(value("FileVersion"), version) ||
      !matchesVersion(value("ProductVersion"), version))
    return refuseSetup();
  return {};
}

// The version one language's version resource states.
result<std::string> resourceVersion(std::string_view blob) {
  const setupParser parser(blob);
  auto root = parser.block(0, static_cast<std::int64_t>(blob.size()));
  if (!root) return fail(root.error());
  if (root->key != "VS_VERSION_INFO" || root->kind != 0 || root->units != fixedInfoLength)
    return refuseSetup();
  if (root->value < 0 || root->value > static_cast<std::int64_t>(blob.size()) - 4)
    return fail(setupIncompleteError);
  auto signature = setupField<std::uint32_t>(blob, root->value);
  if (!signature) return fail(signature.error());
  if (*signature != fixedInfoSignature) return refuseSetup();
  auto fileVersion = fixedVersion(blob, root->value + 8);
  if (!fileVersion) return fail(fileVersion.error());
  auto productVersion = fixedVersion(blob, root->value + 16);
  if (!productVersion) return fail(productVersion.error());
  // From here one version stands for both, so the string tables are checked against the file
  // version alone.
  if (*fileVersion != *productVersion) return refuseSetup();

  auto sections = parser.childBlocks(*root);
  if (!sections) return fail(sections.error());
  // Points into `sections`, which must stay unchanged until the tables are read.
  const setupBlock* stringSection = nullptr;
  for (const auto& section : *sections) {
    if (section.key != "StringFileInfo") continue;
    if (stringSection) return refuseSetup();
    stringSection = &section;
  }
  if (!stringSection) return refuseSetup();
  auto tables = parser.childBlocks(*stringSection);
  if (!tables) return fail(tables.error());
  if (tables->empty() || tables->size() > stringTableLimit) return refuseSetup();
  for (const auto& table : *tables) {
    if (auto checked = checkStringTable(parser, blob, table, *fileVersion); !checked)
      return fail(checked.error());
  }
  return fileVersion;
}

result<std::string> setupVersion(std::string_view prefix, std::int64_t size) {
  auto blobs = setupVersionResources(prefix, size);
  if (!blobs) return fail(blobs.error());
  std::string accepted;
  for (auto blob : *blobs) {
    auto version = resourceVersion(blob);
    if (!version) return fail(version.error());
    // `accepted` is empty only before the first resource, since a version contains two dots.
    if (!accepted.empty() && *version != accepted) return refuseSetup();
    accepted = std::move(*version);
  }
  return accepted;
}

}  // namespace

result<std::string> inspectSetupPrefix(std::string_view prefix, std::int64_t size) {
  auto version = setupVersion(prefix, size);
  // The context is added here alone, so the functions above return bare causes and the text
  // carries it once.
  if (!version) return fail(wrap(setupInvalidContext, version.error()));
  return version;
}

}  // namespace talvek
