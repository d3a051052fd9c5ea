/*
 * Draws a turning sphere of dots, and a progress bar that carries it, out of rectangle fills and
 * single pixels. A point table built on first use is rotated by the time t, flattened to the
 * screen and coloured by depth and shimmer. The bar paints track, fill, travelling dots and orb in
 * that order, so later writes cover earlier ones. Only the point table outlives a call.
 */
#include "native/native_loading.h"

#include <algorithm>
#include <cmath>

namespace talvek {
namespace {

// Callers keep f within 0..1; outside that range a channel could leave its eight bits and spill
// into the next one.
nativeColor blend(nativeColor from, nativeColor to, double f) {
  auto channel = [&](int shift) {
    double a = (from >> shift) & 0xFF;
    double b = (to >> shift) & 0xFF;
    return static_cast<nativeColor>(std::trunc((b - a) * f + a)) << shift;
  };
  return channel(0) | channel(8) | channel(16);
}

}  // namespace

const std::array<orbPoint, 78>& loadingOrbPoints() {
  static const std::array<orbPoint, 78> points = [] {
    std::array<orbPoint, 78> made;
    for (std::size_t i = 0; i < made.size(); ++i) {
      double a = static_cast<double>(i) * 2.399963229728653;
      // Takes the middles of 78 equal slices: y runs from 77/78 down to -77/78, so no point sits
      // on a pole.
      double y = 1 - (2.0 * static_cast<double>(i) + 1) / 78;
      double r = std::sqrt(1 - y * y);
      made[i] = {std::cos(a) * r, y, std::sin(a) * r};
    }
    return made;
  }();
  return points;
}

void drawNativeLoadingOrb(nativeCanvas& canvas, std::int32_t centreX, std::int32_t centreY,
                          std::int32_t size, nativeColor from, nativeColor to, double t) {
  double theta = 0.72 * t;
  double cosTheta = std::cos(theta);
  double sinTheta = std::sin(theta);
  const auto& points = loadingOrbPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    double x = p.x * cosTheta - p.z * sinTheta;
    double z = p.z * cosTheta + p.x * sinTheta;
    auto dx = static_cast<std::int32_t>(std::round(x * 0.38 * size));
    auto dy = static_cast<std::int32_t>(std::round((0.34 * z + 0.94 * p.y) * 0.38 * size));
    double shimmer = 0.5 * std::sin(1.82 * static_cast<double>(i) - 2.6 * t) + 0.5;
    // Stays between 0.16 and 0.96, because z is within -1..1 and shimmer within 0..1.
    double f = (z + 1) * 0.15 + 0.16 + 0.5 * shimmer;
    nativeColor colour = blend(from, to, f);
    canvas.setPixel(centreX + dx, centreY + dy, colour);
    // Up to size 25 no dot passes the limit (0.027 × 25 = 0.675); from 59 on they all do (0.012 ×
    // 59 = 0.708).
    if ((0.015 * shimmer + 0.012) * size > 0.7) {
      canvas.setPixel(centreX + dx + 1, centreY + dy, colour);
      canvas.setPixel(centreX + dx, centreY + dy + 1, colour);
    }
  }
}

void drawNativeLoadingProgress(nativeCanvas& canvas, const frameRect& rect, std::int32_t percent,
                               bool animate, const nativePalette& palette, double t) {
  canvas.fill(rect, palette.line);
  std::int32_t fillRight = rect.Left + rect.width() * percent / 100;
  if (percent > 0) canvas.fill({rect.Left, rect.Top, fillRight, rect.Bottom}, palette.accent);
  std::int32_t h = rect.height();
  // An empty bar has nowhere to put the dots and the orb.
  if (!animate || percent >= 100 || h <= 0) return;

  std::int32_t middle = (rect.Top + rect.Bottom) / 2;
  std::int32_t step = h <= 2 ? 3 : h;
  for (std::int32_t m = rect.Left + h / 2; m < fillRight; m += step) {
    double o = static_cast<double>(m - rect.Left) / h;
    double s = std::sin(0.86 * o - 3.3 * t);
    nativeColor colour = blend(palette.accent, 0xFFFFFF, 0.6 * (0.5 * s + 0.5) + 0.2);
    canvas.setPixel(m, middle + static_cast<std::int32_t>(std::sin(2.4 * o) * h * 0.24), colour);
  }

  std::int32_t size = 3 * h;
  // The left limit is applied last, so it wins when the bar is narrower than the orb.
  std::int32_t centreX = std::max(rect.Left + size / 2, std::min(fillRight, rect.Right - size / 2));
  drawNativeLoadingOrb(canvas, centreX, middle, size, palette.field, palette.accentText, t);
}

}  // namespace talvek
