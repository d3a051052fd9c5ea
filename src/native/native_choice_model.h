#pragma once

// The state, geometry, reactions and painting of the choice popup of a form's choice
// field, shared by the Win32 and GTK views.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app_window/frame.h"
#include "native/native_canvas.h"
#include "native/native_palette.h"

namespace talvek {

inline constexpr const char* nativeChoiceClass = "TALVEKNativeChoicePopup";
inline constexpr int nativeChoiceMaxRows = 8;

// Key codes of the popup's keys, as Win32 numbers them.
inline constexpr int keyTab = 0x09;
inline constexpr int keyReturn = 0x0D;
inline constexpr int keyEscape = 0x1B;
inline constexpr int keySpace = 0x20;
inline constexpr int keyEnd = 0x23;
inline constexpr int keyHome = 0x24;
inline constexpr int keyUp = 0x26;
inline constexpr int keyDown = 0x28;

// Where the popup of count labels goes for a field at anchor (screen pixels): under it,
// or above it when there is no room below, inside the work area.
frameRect placeNativeChoice(const frameRect& anchor, const frameRect& workArea, std::size_t count,
                            double scale);

class nativeChoiceModel {
 public:
  // The popup over labels for a field whose text is current.
  nativeChoiceModel(std::vector<std::string> labels, std::string_view current, double scale,
                    const nativePalette& palette, const nativeFontSpec& font);

  // Each reaction answers whether the popup must be repainted.
  bool move(int i);
  bool key(int code);
  // A mouse move or press at y pixels from the popup's top.
  bool mouse(std::int32_t y, bool press);
  // A wheel turn: negative delta is downward.
  bool wheel(int delta);
  // The popup lost the foreground, or was asked to close.
  void deactivate() { done = true; }

  void paint(nativeCanvas& canvas) const;

  const std::vector<std::string>& labels() const { return labels_; }
  const std::string& chosen() const { return labels_[index]; }

  int index = 0;
  int first = 0;
  int rows = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  double scale = 1;
  bool done = false;
  bool accepted = false;

 private:
  std::vector<std::string> labels_;
  nativePalette palette_;
  nativeFontSpec font_;
};

}  // namespace talvek
