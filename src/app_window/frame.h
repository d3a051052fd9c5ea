#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string_view>

#include "app_window/app_window.h"

namespace talvek {

// A rectangle in screen pixels.
struct frameRect {
  std::int32_t Left = 0;
  std::int32_t Top = 0;
  std::int32_t Right = 0;
  std::int32_t Bottom = 0;

  std::int32_t width() const { return Right - Left; }
  std::int32_t height() const { return Bottom - Top; }
  bool operator==(const frameRect&) const = default;
};

inline constexpr std::int32_t minimumWindowWidth = 360;
inline constexpr std::int32_t minimumWindowHeight = 320;
// The band around a restored window's client area in which the system resizes it.
inline constexpr std::int32_t resizeBand = 4;

// The rectangle a gesture of the given mode ("drag", "left", ..., "bottom-right")
// makes of `start` after a pointer travel of (dx, dy) pixels, never smaller than the
// minimum window size.
frameRect movedFrame(const frameRect& start, std::string_view mode, std::int32_t dx,
                     std::int32_t dy);

// A rectangle of at most width x height, centred in `area`.
frameRect centeredAppRect(const frameRect& area, std::int32_t width, std::int32_t height);

// Whether `mode` names a gesture: "drag" or an edge or corner.
bool isGestureMode(std::string_view mode);

// A gesture offset of a request body scaled from 96-DPI units to the window's pixels
// (halves away from zero); nothing when the value is not a number, is NaN or lies
// beyond +-10000 units.
std::optional<std::int32_t> scaledGestureOffset(const nlohmann::json& value, unsigned dpi);

// Where a native form of the given size goes over its owner window: centred, kept
// inside the work area, then moved down by its slide offset.
struct framePoint {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const framePoint&) const = default;
};
framePoint centeredFormPosition(const frameRect& owner, const frameRect& workArea,
                                std::int32_t formWidth, std::int32_t formHeight,
                                std::int32_t slideOffset);

// The window operations below run on the window thread.

// Makes the window frameless and installs the frame's handling of close requests,
// maximised size, the resize band and the UI queue message. Called once, before the
// window is first shown.
void installAppFrame(windowHandle window);

// Shows the window maximised on its monitor's work area; restoring it gives a centred
// window of width x height.
void startAppWindow(windowHandle window, std::int32_t width, std::int32_t height);

// The work area (the monitor less task bars and panels) of the monitor nearest to the
// window; the primary monitor's when that cannot be found.
frameRect appMonitorWorkArea(windowHandle window);

// The primary monitor's work area.
frameRect primaryWorkArea();

// The window's dots per inch; 96 when the system cannot tell.
unsigned windowDPI(windowHandle window);

// Carries out the "desktop-window" request body: a window action, or a step of a
// pointer gesture ("begin-gesture" with `id` and `mode`, "update-gesture" with `id`,
// `dx` and `dy` measured from where the gesture began). False when refused.
bool appWindowRequest(windowHandle window, const nlohmann::json& body);

// Carries out a window action: "drag", an edge or corner name (the system's move or
// sizing loop), "maximize" (toggles), "minimize", "close", "state". False when the
// name is not known.
bool appWindowAction(windowHandle window, std::string_view action);

// Whether the window is maximised now.
bool appWindowMaximized(windowHandle window);

// Asks the window to close, as the user's close button does; the frame's close
// handling decides. Returns at once (the request is posted).
void postAppWindowClose(windowHandle window);

// Shows the window if minimised and brings it to the front.
void bringAppWindowToFront(windowHandle window);

}  // namespace talvek
