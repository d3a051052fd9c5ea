/*
 * Parses a colour text by trimming it, widening the short form to seven characters and folding its
 * hex digits into a number.
 */
#include "native/native_palette.h"

#include <string>

namespace talvek {
namespace {

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<nativeColor> parseNativeColor(std::string_view text) {
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  std::string colour(text);
  if (colour.size() == 4 && colour[0] == '#')
    colour = {'#', colour[1], colour[1], colour[2], colour[2], colour[3], colour[3]};
  if (colour.size() != 7 || colour[0] != '#') return std::nullopt;
  std::uint32_t rgb = 0;
  for (char c : std::string_view(colour).substr(1)) {
    int digit = hexDigit(c);
    // Signs and inner spaces end here, as they are no hex digits.
    if (digit < 0) return std::nullopt;
    rgb = rgb << 4 | digit;
  }
  // The text has red first but nativeColor keeps it in the low byte: "#102030" gives 0x302010.
  return rgbColor(rgb >> 16, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace talvek
