#pragma once

// The state, layout, reactions and painting of the update progress window, shared by
// its Win32 and GTK views. The work task reports into the model from its own thread;
// everything else runs on the window thread.

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "app_window/frame.h"
#include "base/error.h"
#include "native/native_canvas.h"
#include "native/native_palette.h"

namespace talvek {

inline constexpr std::string_view updateWindowClass = "TALVEK_POS_Update";
inline constexpr std::string_view updateWindowTitle = "TALVEK POS · Installing update";
inline constexpr std::chrono::milliseconds updateAnimationTick{40};
// How long a window whose work succeeded stays before it closes itself.
inline constexpr std::chrono::milliseconds updateSelfCloseDelay{400};

// What the work shares with the window.
struct updateWindowState {
  std::string message;
  std::int32_t percent = 0;
  bool finished = false;
  std::optional<error> problem;
};

// A reported percentage held to 0 … 100.
std::int32_t clampUpdatePercent(std::int64_t percent);

// "42%".
std::string updatePercentText(std::int32_t percent);

// The footer line: what to do now, or the percentage once the work succeeded.
std::string updateWindowFooter(const updateWindowState& state);

// The window's elements in device pixels, from the scale and the window width.
struct updateWindowLayout {
  frameRect productLine;
  frameRect heading;
  frameRect message;
  frameRect bar;
  frameRect percentage;
  frameRect footer;
  frameRect animationBand;  // what each tick of the animation repaints
};

updateWindowLayout updateWindowLayoutOf(double scale, std::int32_t width);

// A window of width × height in the middle of the work area.
frameRect placeUpdateWindow(const frameRect& workArea, std::int32_t width, std::int32_t height);

class updateWindowModel {
 public:
  using clock = std::chrono::steady_clock;

  // moving: the bar animates (nativeLoadingMotion). The window is set up at started.
  updateWindowModel(std::string version, double scale, bool moving,
                    clock::time_point started = clock::now());

  // The work task's side, from any thread: the status message and the percentage, then
  // the outcome, whose failure replaces the message.
  void progress(std::string_view message, std::int64_t percent);
  void finish(const status& outcome);

  // A copy of the shared state, taken under the lock.
  updateWindowState state() const;
  // The work's outcome: its failure, or success (also while it runs).
  status outcome() const;

  // Reactions of the window: each says whether the window goes now.
  bool closeRequested() const;  // the close box, Alt+F4, WM_CLOSE
  bool enterOrEscape() const;
  bool clicked() const;

  // Whether the animation's timer stops at this tick: after 4.8 seconds the bar rests.
  bool animationOver(clock::time_point now) const;

  // Paints the whole window with the palette, the bar turned to the time now.
  void paint(nativeCanvas& canvas, const nativePalette& palette,
             clock::time_point now = clock::now()) const;

  const std::string& version() const { return version_; }
  double scale() const { return scale_; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  bool moving() const { return moving_; }
  const updateWindowLayout& layout() const { return layout_; }
  nativeFontSpec font() const;
  nativeFontSpec titleFont() const;

 private:
  std::string version_;
  double scale_;
  std::int32_t width_;
  std::int32_t height_;
  bool moving_;
  clock::time_point started_;
  updateWindowLayout layout_;

  mutable std::mutex mu_;
  updateWindowState shared_;
};

}  // namespace talvek
