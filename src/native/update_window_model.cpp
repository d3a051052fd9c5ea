/*
 * Holds what the update window shows and decides when input may close it, without touching a real
 * window. The work's thread writes through progress and finish, while the window's thread reads
 * through state and paint. They meet in one mutex-guarded state, which readers copy; the size,
 * scale and layout are set in the constructor.
 */
#include "native/update_window_model.h"

#include <algorithm>

#include "native/native_loading.h"
#include "native/native_motion.h"
#include "native/native_style.h"

namespace talvek {
namespace {

constexpr std::chrono::milliseconds animationLength{4800};

}  // namespace

std::int32_t clampUpdatePercent(std::int64_t percent) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(percent, 0, 100));
}

std::string updatePercentText(std::int32_t percent) { return std::to_string(percent) + "%"; }

// Tells the user what to do next. After a failure the text of the error picks the line, so
// rewording those engine messages changes the footer.
std::string updateWindowFooter(const updateWindowState& state) {
  if (!state.finished) return "Please keep your PC on. Your shop records are kept.";
  if (!state.problem) return updatePercentText(state.percent);
  const std::string& text = state.problem->text;
  if (text.contains("needs recovery") || text.contains("still running"))
    return "Close this window and reopen POS to recover";
  return "Click to continue with your previous version";
}

updateWindowLayout updateWindowLayoutOf(double scale, std::int32_t width) {
  nativeScale s{scale};
  // At scale 1 and width 490, right is 462 and barEnd is 410: the bar spans 28 to 410 and the
  // percentage 420 to 462.
  std::int32_t right = width - s(28);
  std::int32_t barEnd = width - s(80);
  return {
      .productLine = {s(28), s(20), right, s(44)},
      .heading = {s(28), s(52), right, s(87)},
      .message = {s(28), s(96), right, s(145)},
      .bar = {s(28), s(154), barEnd, s(162)},
      .percentage = {barEnd + s(10), s(148), right, s(172)},
      .footer = {s(28), s(181), right, s(213)},
      .animationBand = {0, s(145), width, s(180)},
  };
}

frameRect placeUpdateWindow(const frameRect& workArea, std::int32_t width, std::int32_t height) {
  // Adding Left keeps the window on a monitor that doesn't start at 0. A 1920-wide area from 0
  // places a 490-wide window at x = 715.
  std::int32_t x = workArea.Left + (workArea.width() - width) / 2;
  std::int32_t y = workArea.Top + (workArea.height() - height) / 2;
  return {x, y, x + width, y + height};
}

updateWindowModel::updateWindowModel(std::string version, double scale, bool moving,
                                     clock::time_point started)
    : version_(std::move(version)),
      scale_(scale),
      width_(nativeScale{scale}(490)),
      height_(nativeScale{scale}(270)),
      moving_(moving),
      started_(started),
      layout_(updateWindowLayoutOf(scale, width_)),
      shared_{.message = "Preparing the update…"} {}

void updateWindowModel::progress(std::string_view message, std::int64_t percent) {
  std::lock_guard lock(mu_);
  shared_.message = message;
  shared_.percent = clampUpdatePercent(percent);
}

void updateWindowModel::finish(const status& outcome) {
  std::lock_guard lock(mu_);
  shared_.finished = true;
  // Success keeps the last message and percentage. A failure replaces the message but not the
  // percentage, so the bar stays where the work stopped.
  if (outcome) return;
  shared_.problem = outcome.error();
  shared_.message = outcome.error().text;
}

updateWindowState updateWindowModel::state() const {
  std::lock_guard lock(mu_);
  return shared_;
}

status updateWindowModel::outcome() const {
  std::lock_guard lock(mu_);
  // Unfinished work also looks like success here, so nativeUpdateWindow asks only after joining
  // the worker.
  if (shared_.problem) return fail(*shared_.problem);
  return {};
}

bool updateWindowModel::closeRequested() const { return state().finished; }

bool updateWindowModel::enterOrEscape() const { return state().finished; }

// Both fields come from one copy, so they belong to the same moment. After success a click does
// nothing, as the window closes itself.
bool updateWindowModel::clicked() const {
  updateWindowState now = state();
  return now.finished && now.problem.has_value();
}

bool updateWindowModel::animationOver(clock::time_point now) const {
  // Exactly 4800 ms still counts as running.
  return now - started_ > animationLength;
}

nativeFontSpec updateWindowModel::font() const { return nativeFont(nativeScale{scale_}, 13, 400); }

nativeFontSpec updateWindowModel::titleFont() const {
  return nativeFont(nativeScale{scale_}, 21, 600);
}

void updateWindowModel::paint(nativeCanvas& canvas, const nativePalette& palette,
                              clock::time_point now) const {
  // One copy serves the whole paint, so message, bar, percentage and footer agree even if progress
  // reports meanwhile.
  updateWindowState shown = state();
  const updateWindowLayout& l = layout_;
  nativeFontSpec text = font();
  nativeFill(canvas, {0, 0, width_, height_}, palette.background);
  nativeDrawText(canvas, text, "TALVEK POS", l.productLine, palette.muted, textSingleLine);
  nativeDrawText(canvas, titleFont(), "Installing update " + version_, l.heading, palette.text,
                 textSingleLine);
  nativeDrawText(canvas, text, shown.message, l.message, palette.muted, textWordBreak);
  // The orb and motion are asked for only while the work is unfinished.
  drawNativeLoadingProgress(canvas, l.bar, shown.percent, !shown.finished, palette,
                            loadingTime(started_, moving_, now));
  nativeDrawText(canvas, text, updatePercentText(shown.percent), l.percentage, palette.text,
                 textRight | textVCenter | textSingleLine);
  nativeDrawText(canvas, text, updateWindowFooter(shown), l.footer, palette.muted, textSingleLine);
}

}  // namespace talvek
