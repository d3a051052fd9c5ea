/*
 * Checks the loading drawings by recording their canvas calls and comparing them with values
 * worked out by hand. The recording canvas keeps fills and pixel writes in separate lists, each in
 * call order, so a test can pick out a dot by its index or compare whole sequences. The last test
 * paints on a real surface instead and uses a recording of the same orb to predict its pixels. The
 * time is passed in as a plain number, which makes the drawings repeatable.
 */
#include "native/native_loading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numbers>
#include <vector>

#include "native/native_canvas_fixture.h"
#include "native/native_style.h"

namespace talvek {
namespace {

// Records what the loading drawings do; they only fill and set pixels.
class recordingCanvas final : public nativeCanvas {
 public:
  // The defaulted comparison lets a test compare whole lists, which checks order and colour along
  // with the rectangles.
  struct filled {
    frameRect rect;
    nativeColor colour;
    bool operator==(const filled&) const = default;
  };
  struct dot {
    std::int32_t x, y;
    nativeColor colour;
    bool operator==(const dot&) const = default;
  };
  std::vector<filled> fills;
  std::vector<dot> dots;

  void fill(const frameRect& rect, nativeColor colour) override { fills.push_back({rect, colour}); }
  void setPixel(std::int32_t x, std::int32_t y, nativeColor colour) override {
    dots.push_back({x, y, colour});
  }
  void roundBox(const frameRect&, nativeColor, nativeColor, std::int32_t) override { unexpected(); }
  void ellipse(const frameRect&, nativeColor) override { unexpected(); }
  void text(const nativeFontSpec&, std::string_view, const frameRect&, nativeColor,
            std::uint32_t) override {
    unexpected();
  }
  // Has to return something after the failure is noted, because ADD_FAILURE does not leave the
  // function or stop the test.
  frameRect measureText(const nativeFontSpec&, std::string_view, const frameRect&,
                        std::uint32_t) override {
    unexpected();
    return {};
  }
  void image(const frameRect&, const nativePixels&) override { unexpected(); }
  void icon(const frameRect&) override { unexpected(); }

 private:
  static void unexpected() { ADD_FAILURE() << "the loading drawings only fill and set pixels"; }
};

TEST(NativeLoading, OrbPointsLieOnAGoldenAngleSpiralOverTheSphere) {
  const auto& points = loadingOrbPoints();
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto& p = points[i];
    EXPECT_NEAR(p.x * p.x + p.y * p.y + p.z * p.z, 1, 1e-12) << i;
    EXPECT_NEAR(p.y, 1 - (2.0 * i + 1) / 78, 1e-12) << i;
  }
  // At y = 77/78 the circle's radius is sqrt(1 - 0.974523) = 0.159614, and angle 0 puts all of it
  // on x.
  EXPECT_NEAR(points[0].x, 0.159614, 1e-6);
  EXPECT_EQ(points[0].z, 0);
  EXPECT_NEAR(points[1].x, -0.202533, 1e-6);  // golden angle 2.39996 rad
  EXPECT_NEAR(points[1].z, 0.185537, 1e-6);
  EXPECT_NEAR(points[77].y, -77.0 / 78, 1e-12);
}

TEST(NativeLoading, OrbDotsAtRestAndTurned) {
  recordingCanvas canvas;
  drawNativeLoadingOrb(canvas, 100, 200, 100, 0x000000, 0xFFFFFF, 0);
  // Large orbs draw every dot three pixels wide: 234 writes.
  ASSERT_EQ(canvas.dots.size(), 234u);
  // Point 0 at rest: dx = round(0.159614 × 38) = 6, dy = round(0.94 × 77/78 × 38) = 35,
  // shimmer 0.5, blend factor 0.15 + 0.16 + 0.25 = 0.56 of 255 = 142.8.
  EXPECT_EQ(canvas.dots[0], (recordingCanvas::dot{106, 235, 0x8E8E8E}));
  // The two extra writes of a wide dot go to the right and below, in that order, with the same
  // colour.
  EXPECT_EQ(canvas.dots[1], (recordingCanvas::dot{107, 235, 0x8E8E8E}));
  EXPECT_EQ(canvas.dots[2], (recordingCanvas::dot{106, 236, 0x8E8E8E}));
  for (const auto& d : canvas.dots) {
    // The sphere's radius is 0.38 × 100 = 38 pixels; the extra pixel of a wide dot makes it 39.
    EXPECT_LE(std::abs(d.x - 100), 39);
    EXPECT_LE(std::abs(d.y - 200), 39);
  }

  // A quarter turn: point 0 comes to the front (z′ = 0.159614) at dx 0.
  recordingCanvas turned;
  // Solves 0.72 × t = π/2, so that the cosine vanishes and the sine is 1.
  double quarter = std::numbers::pi / 2 / 0.72;
  drawNativeLoadingOrb(turned, 100, 200, 100, 0x000000, 0xFFFFFF, quarter);
  EXPECT_EQ(turned.dots[0].x, 100);
  EXPECT_EQ(turned.dots[0].y, 237);  // round((0.34 × 0.159614 + 0.94 × 77/78) × 38)
}

TEST(NativeLoading, SmallOrbsDrawOnePixelPerDot) {
  recordingCanvas canvas;
  // At size 20 even full shimmer gives 0.027 × 20 = 0.54, under the 0.7 that widens a dot.
  drawNativeLoadingOrb(canvas, 10, 10, 20, 0x102030, 0x405060, 1.3);
  EXPECT_EQ(canvas.dots.size(), 78u);
  for (const auto& d : canvas.dots) {
    for (int shift : {0, 8, 16}) {
      // Channels are compared one at a time, since a whole colour could lie between the two ends
      // while one of its channels does not. This holds because the blend factor stays inside 0..1.
      auto channel = (d.colour >> shift) & 0xFF;
      EXPECT_GE(channel, ((0x102030u >> shift) & 0xFF)) << d.colour;
      EXPECT_LE(channel, ((0x405060u >> shift) & 0xFF)) << d.colour;
    }
  }
}

TEST(NativeLoading, ProgressBarStates) {
  const frameRect bar{0, 0, 200, 8};
  const auto& palette = lightNativePalette;
  struct testCase {
    std::int32_t percent;
    bool animate;
    std::vector<recordingCanvas::filled> fills;
    std::size_t dots;
  };
  // At 0 percent the fill ends at x = 0, left of the first dot position 4, so only the orb's 78
  // writes remain. At 100 percent the drawing stops after the fills even with animate set.
  const testCase cases[] = {
      {0, true, {{bar, palette.line}}, 78},  // the orb alone, at the start
      {0, false, {{bar, palette.line}}, 0},
      {100, true, {{bar, palette.line}, {bar, palette.accent}}, 0},
      {50, false, {{bar, palette.line}, {{0, 0, 100, 8}, palette.accent}}, 0},
      // Dots at 4, 12, … 92 and the orb, 24 pixels wide and never fat.
      {50, true, {{bar, palette.line}, {{0, 0, 100, 8}, palette.accent}}, 12 + 78},
  };
  for (const auto& c : cases) {
    recordingCanvas canvas;
    drawNativeLoadingProgress(canvas, bar, c.percent, c.animate, palette, 0);
    EXPECT_EQ(canvas.fills, c.fills) << c.percent << c.animate;
    EXPECT_EQ(canvas.dots.size(), c.dots) << c.percent << c.animate;
  }
}

TEST(NativeLoading, ProgressDotsAndTheOrbAtTheEndOfTheFill) {
  recordingCanvas canvas;
  drawNativeLoadingProgress(canvas, {0, 0, 200, 8}, 50, true, lightNativePalette, 0);
  // First dot: o = 0.5, s = sin(0.43), blend factor 0.625 from #d10101 toward white;
  // y = 4 + truncate(sin(1.2) × 8 × 0.24) = 5.
  EXPECT_EQ(canvas.dots[0], (recordingCanvas::dot{4, 5, rgbColor(237, 159, 159)}));
  // The last of the 12 travelling dots; the next position, 100, is the end of the fill and is left
  // out. Orb writes start at index 12.
  EXPECT_EQ(canvas.dots[11].x, 92);

  struct testCase {
    std::int32_t percent;
    std::int32_t centre;
  };
  // The orb is 24 wide, so its centre is held within 12..188 on this bar. At 1 percent the fill
  // ends at 2 and the centre moves to 12; at 99 percent it ends at 198 and the centre stays at
  // 188.
  for (auto c : {testCase{1, 12}, testCase{50, 100}, testCase{99, 188}}) {
    recordingCanvas orb;
    drawNativeLoadingOrb(orb, c.centre, 4, 24, lightNativePalette.field,
                         lightNativePalette.accentText, 0.7);
    recordingCanvas progress;
    drawNativeLoadingProgress(progress, {0, 0, 200, 8}, c.percent, true, lightNativePalette, 0.7);
    // The orb is drawn last, so its writes are the final ones in the recording, whatever number of
    // travelling dots came before.
    std::vector<recordingCanvas::dot> tail(progress.dots.end() - orb.dots.size(),
                                           progress.dots.end());
    EXPECT_EQ(tail, orb.dots) << c.percent;
  }
}

// Both appearances' loading drawings on the real canvas, kept as a picture.
TEST(NativeLoading, PaintedOnTheCanvas) {
  auto surface = makeCanvasSurface(240, 120, 0xFFFFFF);
  auto& canvas = surface->canvas();
  const nativePalette* palettes[] = {&lightNativePalette, &darkNativePalette};
  for (int i = 0; i < 2; ++i) {
    const auto& palette = *palettes[i];
    // The light drawing takes columns 0 to 119 and the dark one 120 to 239, so neither touches the
    // other's pixels.
    std::int32_t left = i * 120;
    nativeFill(canvas, {left, 0, left + 120, 120}, palette.background);
    drawNativeLoadingOrb(canvas, left + 60, 40, 64, palette.background, 0x4B1AC1, 1.2);
    drawNativeLoadingProgress(canvas, {left + 10, 96, left + 110, 104}, 40, true, palette, 1.2);
  }
  surface->save("loading");

  // Column 10 lies left of the first travelling dot at 14 and far from the orb, which is centred
  // on the fill's end at 50, so the plain fill colour shows there.
  EXPECT_EQ(surface->pixel(10, 100), lightNativePalette.accent);  // filled part
  EXPECT_EQ(surface->pixel(109, 100), lightNativePalette.line);   // empty track
  EXPECT_EQ(surface->pixel(229, 100), darkNativePalette.line);
  // The region ends at row 90, above the bar at 96, so only the orb counts as ink. With a radius
  // of about 24 around column 60, its left and right edges add up to about 120.
  auto orbInk = surface->inkBounds({0, 0, 120, 90}, lightNativePalette.background);
  ASSERT_TRUE(orbInk);
  EXPECT_NEAR(orbInk->Left + orbInk->Right, 120, 4);
  EXPECT_GT(orbInk->width(), 40);

  // Where dots overlap, the later one shows.
  recordingCanvas expected;
  drawNativeLoadingOrb(expected, 60, 40, 64, lightNativePalette.background, 0x4B1AC1, 1.2);
  std::map<std::pair<std::int32_t, std::int32_t>, nativeColor> shown;
  // Assigning by position keeps the last colour written there. At size 64 every dot is three
  // pixels wide, so neighbouring dots can share pixels.
  for (const auto& d : expected.dots) shown[{d.x, d.y}] = d.colour;
  for (const auto& [at, colour] : shown) EXPECT_EQ(surface->pixel(at.first, at.second), colour);
}

}  // namespace
}  // namespace talvek
