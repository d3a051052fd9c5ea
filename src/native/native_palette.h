#pragma once

#include <optional>
#include <string_view>

#include "native/native_canvas.h"

namespace talvek {

// The seven colours of the native windows.
struct nativePalette {
  nativeColor background = 0;  // window face, face of link-like buttons
  nativeColor field = 0;       // faces of fields and secondary buttons, the selected row
  nativeColor text = 0;        // primary text
  nativeColor muted = 0;       // secondary text, descriptions, link-like buttons
  nativeColor line = 0;        // borders, the empty track of the progress bar
  nativeColor accent = 0;      // primary button, focused field, filled progress
  nativeColor accentText = 0;  // problem text of a form without a feedback line

  bool operator==(const nativePalette&) const = default;
};

inline constexpr nativePalette lightNativePalette{
    .background = 0xFFFFFF,
    .field = 0xFBF8F6,
    .text = 0x332720,
    .muted = 0x776558,
    .line = 0xE5DCD6,
    .accent = 0x0101D1,
    .accentText = 0x0606BC,
};

inline constexpr nativePalette darkNativePalette{
    .background = 0x080808,
    .field = 0x101010,
    .text = 0xF5F5F5,
    .muted = 0xB8B8B8,
    .line = 0x303030,
    .accent = 0x0101D1,
    .accentText = 0x7972FF,
};

// A colour text of the interface: "#rrggbb" or "#rgb" in either letter case, with
// white space around it allowed.
std::optional<nativeColor> parseNativeColor(std::string_view text);

}  // namespace talvek
