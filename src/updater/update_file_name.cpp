/*
 * Decides whether a name may stand for a file of an update package. updateFileName checks the
 * length and the place of the whole name, then walks it from slash to slash and stops at the first
 * element that acceptableElement refuses, which in turn asks deviceName.
 */
#include "updater/update_file_name.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

#include "updater/update_package.h"

namespace talvek {
namespace {

constexpr std::size_t nameLimit = 220;
constexpr std::string_view packagePrefix = "_internal/";

bool deviceName(std::string_view element) {
  // Cut at the first dot, so "nul.tar.gz" is compared as "NUL".
  std::string stem(element.substr(0, element.find('.')));
  std::transform(stem.begin(), stem.end(), stem.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  constexpr std::array<std::string_view, 5> reserved = {"CON", "PRN", "AUX", "NUL", "CLOCK$"};
  if (std::find(reserved.begin(), reserved.end(), stem) != reserved.end()) return true;
  // Exactly four characters: "com1" is a device, "com10" is not.
  return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
         stem[3] >= '0' && stem[3] <= '9';
}

bool acceptableElement(std::string_view element) {
  if (element.empty() || element == "." || element == "..") return false;
  // Windows drops these endings, so "a." would open "a".
  if (element.back() == '.' || element.back() == ' ') return false;
  for (char c : element) {
    // Without the cast, UTF-8 bytes such as 0xC3 would be negative where char is signed, and be
    // refused as control characters.
    if (static_cast<unsigned char>(c) < 0x20) return false;
    if (std::string_view("<>\"|?*\\:").find(c) != std::string_view::npos) return false;
  }
  return !deviceName(element);
}

}  // namespace

bool updateFileName(std::string_view name) {
  if (name.empty() || name.size() > nameLimit) return false;
  if (name != updateLauncherName && !name.starts_with(packagePrefix)) return false;
  std::size_t start = 0;
  while (true) {
    // Without a further slash, find gives npos and min turns it into the end. A trailing slash
    // leaves an empty last element, which is refused.
    const std::size_t stop = std::min(name.find('/', start), name.size());
    if (!acceptableElement(name.substr(start, stop - start))) return false;
    if (stop == name.size()) return true;
    start = stop + 1;
  }
}

}  // namespace talvek
