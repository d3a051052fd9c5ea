// Inspects the input as the prefix of a setup program of its own length and of the
// largest length, and parses it as one version resource, walking its blocks. An
// inspection gives a version of three numbers or one of its failure texts; every block
// lies inside its parent and every version resource inside the prefix. Reads outside
// the input are the sanitizer's to catch.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "updater/setup_parser.h"
#include "updater/setup_prefix.h"
#include "updater/setup_resources.h"

namespace {

using namespace talvek;

constexpr std::size_t depthLimit = 4;

void check(bool condition) {
  if (!condition) std::abort();
}

bool isVersion(std::string_view text) {
  int parts = 0;
  while (!text.empty()) {
    const auto dot = std::min(text.find('.'), text.size());
    const auto part = text.substr(0, dot);
    check(!part.empty() && part.size() <= 5 &&
          std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; }));
    check(std::stoul(std::string(part)) <= 65535);
    ++parts;
    text.remove_prefix(dot == text.size() ? dot : dot + 1);
  }
  return parts == 3;
}

bool isFailureText(std::string_view text) {
  constexpr std::string_view context = "Invalid TALVEK POS setup: ";
  if (!text.starts_with(context)) return false;
  text.remove_prefix(context.size());
  for (const char* message :
       {setupChooseError, setupIncompleteError, setupTextError, setupBlockError, setupKeyError,
        setupValueError, setupBlockCountError, setupPaddingError}) {
    if (text == message) return true;
  }
  return false;
}

void inspect(std::string_view prefix, std::int64_t size) {
  auto version = inspectSetupPrefix(prefix, size);
  check(version ? isVersion(*version) : isFailureText(version.error().text));
  auto blobs = setupVersionResources(prefix, size);
  if (version) check(blobs.has_value());
  if (!blobs) return;
  check(!blobs->empty() && blobs->size() <= setupResourceLimit);
  for (auto blob : *blobs) {
    check(blob.data() >= prefix.data() &&
          blob.data() + blob.size() <= prefix.data() + prefix.size());
  }
}

void walk(const setupParser& parser, const setupBlock& parent, std::size_t depth) {
  check(parent.value <= parent.end && parent.key.size() <= 3 * 127);
  if (depth == depthLimit) return;
  auto children = parser.childBlocks(parent);
  if (!children) return;
  check(children->size() <= setupChildLimit);
  for (const auto& child : *children) {
    check(child.end <= parent.end && child.end - child.value >= 0);
    walk(parser, child, depth + 1);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  inspect(input, static_cast<std::int64_t>(size));
  inspect(input, setupMaximumSize);

  const setupParser parser(input);
  auto root = parser.block(0, static_cast<std::int64_t>(size));
  if (root) walk(parser, *root, 0);
  return 0;
}
