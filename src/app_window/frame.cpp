/*
 * Carries out the page's window requests and does the rectangle arithmetic behind them. Plain
 * actions go straight to appWindowAction, while a pointer gesture is kept between calls. Its
 * beginning stores the window's rectangle, id and mode, and each update with the same id computes
 * the new place from that stored rectangle, so offsets do not add up from one update to the next.
 */
#include "app_window/frame.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

#include "app_window/frame_window.h"

namespace talvek {
namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The gesture in progress, replaced by each accepted "begin-gesture". Window thread only.
struct gestureState {
  frameRect start;
  std::string id;
  std::string mode;
};

gestureState& currentGesture() {
  static gestureState state;
  return state;
}

std::string textMember(const nlohmann::json& body, const char* name) {
  if (!body.is_object()) return {};
  auto found = body.find(name);
  if (found == body.end() || !found->is_string()) return {};
  return found->get<std::string>();
}

const nlohmann::json& member(const nlohmann::json& body, const char* name) {
  // A static null value, so the returned reference outlives the call; scaledGestureOffset refuses
  // it because it is not a number.
  static const nlohmann::json absent;
  if (!body.is_object()) return absent;
  auto found = body.find(name);
  return found == body.end() ? absent : *found;
}

}  // namespace

frameRect movedFrame(const frameRect& start, std::string_view mode, std::int32_t dx,
                     std::int32_t dy) {
  frameRect r = start;
  if (mode == "drag") {
    r.Left += dx;
    r.Right += dx;
    r.Top += dy;
    r.Bottom += dy;
    return r;
  }
  // Corner names contain both of their edges, so "top-left" moves Left and Top together.
  bool left = contains(mode, "left");
  bool top = contains(mode, "top");
  if (left) r.Left += dx;
  if (contains(mode, "right")) r.Right += dx;
  if (top) r.Top += dy;
  if (contains(mode, "bottom")) r.Bottom += dy;
  // The dragged edge gives way and the opposite one stays. Dragging the left edge of 0..500 by 300
  // leaves a width of 200, so Left goes back to 500 - 360 = 140.
  if (r.width() < minimumWindowWidth) {
    if (left) {
      r.Left = r.Right - minimumWindowWidth;
    } else {
      r.Right = r.Left + minimumWindowWidth;
    }
  }
  if (r.height() < minimumWindowHeight) {
    if (top) {
      r.Top = r.Bottom - minimumWindowHeight;
    } else {
      r.Bottom = r.Top + minimumWindowHeight;
    }
  }
  return r;
}

frameRect centeredAppRect(const frameRect& area, std::int32_t width, std::int32_t height) {
  width = std::min(width, area.width());
  height = std::min(height, area.height());
  std::int32_t left = area.Left + (area.width() - width) / 2;
  std::int32_t top = area.Top + (area.height() - height) / 2;
  return {left, top, left + width, top + height};
}

bool isGestureMode(std::string_view mode) {
  for (std::string_view known : {"drag", "left", "right", "top", "bottom", "top-left", "top-right",
                                 "bottom-left", "bottom-right"}) {
    if (mode == known) return true;
  }
  return false;
}

std::optional<std::int32_t> scaledGestureOffset(const nlohmann::json& value, unsigned dpi) {
  if (!value.is_number()) return std::nullopt;
  double units = value.get<double>();
  // The range is tested before the conversion to an integer, which is undefined for values that do
  // not fit; infinities are refused here too.
  if (std::isnan(units) || std::fabs(units) > 10000) return std::nullopt;
  // At 144 DPI the scale is 1.5, so 3 units become 4.5 and round to 5 pixels.
  double scale = dpi == 0 ? 1.0 : dpi / 96.0;
  return static_cast<std::int32_t>(std::round(units * scale));
}

framePoint centeredFormPosition(const frameRect& owner, const frameRect& workArea,
                                std::int32_t formWidth, std::int32_t formHeight,
                                std::int32_t slideOffset) {
  std::int32_t x = owner.Left + (owner.width() - formWidth) / 2;
  // The left limit is applied last, so a form wider than the work area starts at its left edge.
  x = std::max(std::min(x, workArea.Right - formWidth), workArea.Left);
  std::int32_t y = owner.Top + (owner.height() - formHeight) / 2;
  y = std::max(std::min(y, workArea.Bottom - formHeight), workArea.Top);
  return {x, y + slideOffset};
}

int frameWindow::sizingEdge(std::string_view name) {
  static constexpr std::string_view edges[] = {
      "left", "right", "top", "top-left", "top-right", "bottom", "bottom-left", "bottom-right"};
  for (int i = 0; i < 8; ++i) {
    // The order matters: the result matches the Win32 WMSZ_ codes, and the GTK frame uses it less
    // one as an index into its own edge table.
    if (name == edges[i]) return i + 1;
  }
  return 0;
}

bool appWindowRequest(windowHandle window, const nlohmann::json& body) {
  std::string action = textMember(body, "action");
  if (action != "begin-gesture" && action != "update-gesture") {
    return appWindowAction(window, action);
  }
  std::string id = textMember(body, "id");
  if (id.empty() || id.size() > 100) return false;
  gestureState& gesture = currentGesture();
  if (action == "begin-gesture") {
    std::string mode = textMember(body, "mode");
    if (!isGestureMode(mode)) return false;
    // Restoring comes before the rectangle is read, or the gesture would start from the maximised
    // size.
    if (appWindowMaximized(window)) frameWindow::restoreWindow(window);
    gesture = {frameWindow::windowRect(window), id, mode};
    return true;
  }
  // Refuses late updates of a replaced gesture, and any update before the first beginning, when
  // the stored id is still empty.
  if (id != gesture.id) return false;
  unsigned dpi = windowDPI(window);
  auto dx = scaledGestureOffset(member(body, "dx"), dpi);
  auto dy = scaledGestureOffset(member(body, "dy"), dpi);
  if (!dx || !dy) return false;
  frameWindow::placeWindow(window, movedFrame(gesture.start, gesture.mode, *dx, *dy));
  return true;
}

}  // namespace talvek
