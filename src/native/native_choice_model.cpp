/*
 * Places a choice popup, tracks its highlight and paints it without calling a window system.
 * placeNativeChoice and the constructor take the height from the same helpers, so the window and
 * the painted list agree. Keys, mouse and wheel change the highlight through move, which also
 * scrolls the visible rows, and paint draws from that state. The width is not worked out here, so
 * it must be set before paint.
 */
#include "native/native_choice_model.h"

#include <algorithm>
#include <cctype>

#include "native/native_style.h"

namespace talvek {
namespace {

int rowCount(std::size_t count) {
  return static_cast<int>(std::min<std::size_t>(count, nativeChoiceMaxRows));
}

// Each row takes 34 units, with 6 units of margin above and below the list. Three rows at scale
// 1.5 give (102 + 12) * 1.5 = 171 pixels.
std::int32_t popupHeight(int rows, double scale) {
  return static_cast<std::int32_t>((34 * rows + 12) * scale);
}

}  // namespace

frameRect placeNativeChoice(const frameRect& anchor, const frameRect& workArea, std::size_t count,
                            double scale) {
  std::int32_t height = popupHeight(rowCount(count), scale);
  auto gap = static_cast<std::int32_t>(5 * scale);
  std::int32_t width = anchor.width();
  std::int32_t y = anchor.Bottom + gap;
  // With a work area ending at 1000, a field from 900 to 942 and three rows at scale 1, 947 + 114
  // passes 992, so the popup goes up to 900 - 114 - 5 = 781.
  if (y + height > workArea.Bottom - 8) y = anchor.Top - height - gap;
  std::int32_t x = anchor.Left;
  x = std::min(x, workArea.Right - width - 8);
  y = std::min(y, workArea.Bottom - height - 8);
  // The left and top limits come last, so they win when the popup is larger than the work area and
  // its first rows stay reachable.
  x = std::max(x, workArea.Left + 8);
  y = std::max(y, workArea.Top + 8);
  return {x, y, x + width, y + height};
}

nativeChoiceModel::nativeChoiceModel(std::vector<std::string> labels, std::string_view current,
                                     double scale_, const nativePalette& palette,
                                     const nativeFontSpec& font)
    : scale(scale_), labels_(std::move(labels)), palette_(palette), font_(font) {
  rows = rowCount(labels_.size());
  height = popupHeight(rows, scale);
  for (std::size_t i = 0; i < labels_.size(); ++i) {
    // The loop runs on after a match, so the last of equal labels is highlighted; with no match
    // index stays 0.
    if (labels_[i] == current) index = static_cast<int>(i);
  }
  // Scrolls just far enough to show the highlight as the last row: index 9 with 8 rows starts at
  // label 2.
  first = index >= rows ? index - rows + 1 : 0;
}

// Out-of-range targets stop at the ends, which is why callers pass index - 1 or index + 1
// unchecked. There must be at least one label, as clamp needs an upper bound that is not below 0.
bool nativeChoiceModel::move(int i) {
  index = std::clamp(i, 0, static_cast<int>(labels_.size()) - 1);
  if (index < first) first = index;
  if (index >= first + rows) first = index - rows + 1;
  return true;
}

bool nativeChoiceModel::key(int code) {
  auto count = static_cast<int>(labels_.size());
  switch (code) {
    case keyTab:
    case keyEscape:
      done = true;
      return false;
    case keyReturn:
    case keySpace:
      done = true;
      accepted = true;
      return false;
    case keyEnd:
      return move(count - 1);
    case keyHome:
      return move(0);
    case keyUp:
      return move(index - 1);
    case keyDown:
      return move(index + 1);
    default:
      break;
  }
  if (code < 0x30 || code > 0x5A) return false;
  // Starts after the highlight and ends on it, so repeating a letter cycles through its labels and
  // a sole match finds itself.
  for (int step = 1; step <= count; ++step) {
    int i = (index + step) % count;
    const std::string& label = labels_[i];
    if (!label.empty() && std::toupper(static_cast<unsigned char>(label.front())) == code)
      return move(i);
  }
  return false;
}

bool nativeChoiceModel::mouse(std::int32_t y, bool press) {
  auto units = static_cast<std::int32_t>(y / scale);
  // The top margin is left out before the division, which would otherwise round small negative
  // values to row 0. At scale 1.5, y 60 is 40 units and (40 - 6) / 34 is row 1.
  if (units <= 5) return false;
  int row = (units - 6) / 34;
  if (row >= rows) return false;
  bool changed = first + row != index;
  if (changed) move(first + row);
  if (press) {
    done = true;
    accepted = true;
  }
  // A press on the row already highlighted returns false though it has accepted the choice, so
  // callers must look at done as well.
  return changed;
}

bool nativeChoiceModel::wheel(int delta) {
  if (delta == 0) return false;
  return move(delta < 0 ? index + 1 : index - 1);
}

void nativeChoiceModel::paint(nativeCanvas& canvas) const {
  nativeScale s{scale};
  frameRect whole{0, 0, width, height};
  nativeFill(canvas, whole, palette_.background);
  nativeBox(canvas, whole, palette_.background, palette_.line, s(14));
  for (int r = 0; r < rows; ++r) {
    int i = first + r;
    if (i >= static_cast<int>(labels_.size())) break;
    // The bottom of a row is scaled from the same number as the top of the next, so rounding
    // leaves no gap between them.
    frameRect row{s(6), s(34 * r + 6), width - s(6), s(34 * r + 40)};
    if (i == index) nativeBox(canvas, row, palette_.field, palette_.field, s(10));
    frameRect text{row.Left + s(10), row.Top, row.Right - s(10), row.Bottom};
    nativeDrawText(canvas, font_, labels_[i], text, palette_.text,
                   textVCenter | textSingleLine | textEndEllipsis);
  }
}

}  // namespace talvek
